#pragma once
// OpenClaw's agents.defaults.modelPolicy.allow: which models it lets the agents
// use, and what OpenClaw does when the list leaves out the configured default.
#include <string>

#include "clients/client.hpp"
#include "formats/json.hpp"

namespace velto {

// Whether a non-empty allow list under agents.defaults leaves the relay model out.
bool policyExcludes(const Json& defaults, const std::string& model);

// What the allow list of the config file at `path` does to the relay's default:
// with exact models only OpenClaw keeps its configured default; with a
// wildcard it starts on the first model the list allows, goes back to the
// default when that provider has no credentials, and stops when the list
// allows no model it knows.
clientRemarks openclawRemarks(const std::string& path);

}  // namespace velto

#pragma once
// A supported client: its identity and the four operations its own file defines.
#include <concepts>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/params.hpp"
#include "platform/error.hpp"

namespace velto {

// Absolute path → the file's whole new content.
using FileMap = std::map<std::string, std::string>;
using NewFile = std::pair<std::string, std::string>;

// The files of a write, their texts moved in (a FileMap built from an
// initializer list copies every text, and a text can be megabytes).
template <std::same_as<NewFile>... Files>
FileMap filesOf(Files... files) {
  FileMap out;
  (out.insert(std::move(files)), ...);
  return out;
}

// One thing to tell the user about a client: a warning when it makes the
// client skip or fail on what we wrote, a note when the outcome stays the same.
struct remark {
  std::string Text;
  bool Warns = true;
};

struct clientRemarks {
  std::vector<std::string> Warnings;
  std::vector<std::string> Notes;

  void add(remark r) { (r.Warns ? Warnings : Notes).push_back(std::move(r.Text)); }
};

// An environment variable that the client reads ahead of, or instead of, the
// files we write (its config directory, base address, key, model or provider).
struct envOverride {
  std::string Name;
  bool MovesConfig = false;   // points the client at another config directory or file
  bool MergesConfig = false;  // names a file, folder or text that the client merges over its config
  // What the client does with the variable set to `value`, by its own rules
  // and files (asked while the variables where it starts are in effect, see
  // locate.hpp). Empty: the general sentence of overrides.hpp.
  std::function<remark(const std::string& home, const std::string& value)> Judge{};
};

// What a written client will itself send to the relay, read back from its own files.
struct clientConnection {
  std::string Protocol;  // "anthropic-messages", "openai-responses" or "openai-chat"
  std::string Base;
  std::string Key;
  std::string Model;
  std::string Endpoint;       // the address the client posts to
  bool APIKeyHeader = false;  // anthropic: the key goes in x-api-key, not Authorization: Bearer
  std::string APIKeyBeside;   // anthropic: also sent as x-api-key beside the bearer token
};

// What taking the relay out of a client changes: the new contents of the files
// that change (the others are left out), and the files to remove (those the
// tool created that hold nothing of the user's).
struct DetachPlan {
  FileMap files;
  std::vector<std::string> removed;
};

struct Client {
  std::string ID;
  std::string Name;
  std::string Kind;
  std::function<std::vector<std::string>(const std::string& home)> Paths;
  std::function<std::vector<std::string>(const std::string& home)> Detect;
  std::function<bool(const std::string& home)> Managed;
  std::function<Result<FileMap>(const std::string& home, const Params& p)> Build;
  // Set by every client: from the current files, remove what the tool wrote and
  // give back the user's earlier values from `original` (each path's content
  // before the tool first wrote the client; a path missing from it did not
  // exist then; an empty map when no original backup is left).
  std::function<Result<DetachPlan>(const std::string& home, const FileMap& original)> Detach{};

  // Set after construction by the clients that support them; empty otherwise.
  // Connection, ReadPaths and Remarks follow the variables where the client
  // starts when those are in effect (locate.hpp), this process's otherwise.
  std::function<Result<clientConnection>(const std::string& home)> Connection{};
  std::vector<envOverride> Overrides{};
  // Further variables the client reads (other providers' credentials): looked
  // up where it starts, never listed as overrides.
  std::vector<std::string> Reads{};
  // The files the client itself reads its settings from, main file first,
  // where its own location variables point. Empty: Paths.
  std::function<std::vector<std::string>(const std::string& home)> ReadPaths{};
  // What its own files and those variables make of what we wrote.
  std::function<clientRemarks(const std::string& home)> Remarks{};
};

// A fresh copy of the table, in its fixed order.
std::vector<Client> allClients();
// The client of the table with this ID; nullptr when there is none.
const Client* findClient(const std::vector<Client>& table, const std::string& id);

}  // namespace velto

#pragma once
// The apply request lives with the application layer; the size limits still include it from here.
#include "app/apply_request.hpp"

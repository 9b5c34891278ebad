#pragma once
// One model of the relay's catalogue. Optional facts keep "absent" apart from false and 0.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velto {

struct catalogItem {
  std::string ID;                                // "id"
  std::string Credits;                           // "credits"
  std::string LandingRate;                       // "landing_rate"
  std::string Type;                              // "type"
  std::optional<bool> SupportsToolCall;          // "supports_tool_call"
  std::optional<bool> SupportsReasoning;         // "supports_reasoning"
  std::optional<bool> OnlyReasoning;             // "only_reasoning"
  std::vector<std::string> ReasoningEfforts;     // "reasoning_supported_efforts"
  std::string DefaultEffort;                     // "reasoning_default_effort"
  std::optional<bool> SupportsImages;            // "supports_images"
  std::optional<bool> SupportsVideo;             // "supports_video"
  std::optional<int64_t> ContextLength;          // "context_length"
  std::optional<int64_t> MaxAllowedSize;         // "max_allowed_size"
  std::optional<int64_t> MaxOutputTokens;        // "max_output_tokens"
  std::optional<int64_t> MaxOutAvailable;        // "max_out_available"
  std::string VideoSpecs;                        // "video_specs", raw JSON text

  bool IsMedia() const;
  std::string DefaultEffortOf() const;
  int64_t OutCap() const;
};

}  // namespace velto

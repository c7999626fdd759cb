#pragma once

// The product's version text, as the service sees it ("client_version" of sound requests,
// "plugin_version" of feedback and error reports) and as the feedback dialog shows it.
namespace CQ7Version
{
inline constexpr const char* kText = "1.0.2";
} // namespace CQ7Version

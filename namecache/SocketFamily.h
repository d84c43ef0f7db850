#pragma once

/** @brief Address family asked of a name look-up. The "Any" kinds with a preference put that family first. */
enum class TSocketFamily { sfAny, sfAnyIPv4, sfAnyIPv6, sfIPv4, sfIPv6 };

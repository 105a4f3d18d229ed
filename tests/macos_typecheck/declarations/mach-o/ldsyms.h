// Declarations for type-checking only; not an SDK.
//
// The link-editor-defined symbol that the macOS sources of this repository
// use, written from Apple's public documentation, so that they can be
// type-checked off macOS (tests/macos_typecheck). On a Mac the real SDK is
// used.

#pragma once

struct mach_header_64;

#ifdef __cplusplus
extern "C" {
#endif

// The Mach-O header of the executable itself (symbol __mh_execute_header).
extern const struct mach_header_64 _mh_execute_header;

#ifdef __cplusplus
}
#endif

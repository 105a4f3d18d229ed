// Declarations for type-checking only; not an SDK.
//
// The unified log as the macOS sources of this repository use it from C++,
// written from Apple's public documentation (os_log_create,
// os_log_type_enabled, the log types) and the documented form of the entry
// call that the logging macros expand to, so that those sources can be
// type-checked off macOS (tests/macos_typecheck). Nothing links against
// them; on a Mac the real SDK is used.

#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Outside Objective-C a log object is an opaque pointer.
typedef struct os_log_s* os_log_t;

typedef enum os_log_type_t : uint8_t {
  OS_LOG_TYPE_DEFAULT = 0x00,
  OS_LOG_TYPE_INFO = 0x01,
  OS_LOG_TYPE_DEBUG = 0x02,
  OS_LOG_TYPE_ERROR = 0x10,
  OS_LOG_TYPE_FAULT = 0x11,
} os_log_type_t;

os_log_t os_log_create(const char* subsystem, const char* category);

bool os_log_type_enabled(os_log_t oslog, os_log_type_t type);

// `dso` is the calling image's Mach-O header, `format` a string in that
// image's __TEXT,__oslogstring section, `buf` the encoded argument record of
// `size` bytes.
void _os_log_impl(void* dso, os_log_t log, os_log_type_t type, const char* format, uint8_t* buf,
                  uint32_t size);

#ifdef __cplusplus
}
#endif

// The library is built with hidden visibility: only what is marked here is seen by its callers,
// so a caller's own symbols never bind to the library's internals or the other way round.
#pragma once

#define TROVEX_EXPORT __attribute__((visibility("default")))

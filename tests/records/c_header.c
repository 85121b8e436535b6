/* The public header must stay plain C. */
#include "j2534.h"

int trovex_c_header_compiles(void) { return (int)sizeof(PASSTHRU_MSG); }

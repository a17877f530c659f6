// SPDX-License-Identifier: Apache-2.0
// The C interface's version, status and refusal texts.
#include "flent/flent_c.h"

#ifndef FLENT_VERSION
#error "the build names the version as FLENT_VERSION"
#endif

// Answers with constants: the interface's version as a number and as text, and a fixed English
// text for each status and refusal. The number holds the major part from bit 16 up, the minor in
// bits 8 to 15 and the patch in the low 8, so 1.2.3 would be 0x010203 and versions compare as
// integers while minor and patch stay below 256. The texts are string literals: they last as long
// as the library is loaded and are not to be freed.
uint32_t flent_version(void) {
    return static_cast<uint32_t>(FLENT_C_VERSION_MAJOR) << 16 |
           static_cast<uint32_t>(FLENT_C_VERSION_MINOR) << 8 |
           static_cast<uint32_t>(FLENT_C_VERSION_PATCH);
}

// Comes from the build's FLENT_VERSION, not from the three numbers above, so the two have to be
// raised together.
const char* flent_version_string(void) {
    return FLENT_VERSION;
}

const char* flent_status_text(flent_status status) {
    switch (status) {
        case FLENT_OK:
            return "success";
        case FLENT_E_ARGUMENT:
            return "invalid argument";
        case FLENT_E_OPEN:
            return "the file cannot be opened";
        case FLENT_E_NOT_STREAM:
            return "not an entry stream";
        case FLENT_E_NO_MEMORY:
            return "out of memory";
        case FLENT_E_KIND:
            return "the entry is not of that kind";
        case FLENT_E_RANGE:
            return "index out of range";
        case FLENT_E_BUFFER:
            return "buffer too small";
        case FLENT_E_WRITE:
            return "the file cannot be written";
        case FLENT_E_CUT:
            return "an entry too long for its field was cut";
        // Keeps the result non-null for a value outside the list, so callers can print it
        // unchecked.
        default:
            return "unknown status";
    }
}

const char* flent_refusal_text(int refusal) {
    switch (refusal) {
        case FLENT_REFUSAL_NONE:
            return "not refused";
        case FLENT_REFUSAL_NO_FILE:
            return "no such file";
        case FLENT_REFUSAL_NO_ACCESS:
            return "permission denied";
        case FLENT_REFUSAL_DIRECTORY:
            return "a directory";
        case FLENT_REFUSAL_NOT_REGULAR:
            return "not a regular file (a FIFO, socket or device)";
        case FLENT_REFUSAL_OPEN_FAILED:
            // OpenRefusal's answer for an errno it has no case for, such as EMFILE when too many
            // files are open.
            return "the system refused to open it";
        case FLENT_REFUSAL_EMPTY:
            return "an empty file";
        case FLENT_REFUSAL_FOREIGN_MAGIC:
            return "no magic word of an entry stream";
        // Also for a stream that ends within the magic word: 2 bytes give this, 0 bytes the empty
        // file.
        case FLENT_REFUSAL_SHORT:
            return "cut short inside the header";
        case FLENT_REFUSAL_NOT_A_BLOCK:
            return "the root's opening word opens no block";
        default:
            return "unknown refusal";
    }
}

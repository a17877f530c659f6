// SPDX-License-Identifier: Apache-2.0
// A header of the consumer's own that has the name of one of the engine's:
// flent's headers must not pick it up, and it must not be shadowed by theirs.
#pragma once

inline int OwnAllocMarker() {
    return 7;
}

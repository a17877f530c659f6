// SPDX-License-Identifier: Apache-2.0
// Reading an entry-stream file the way the sizes-table library opens it: the
// magic word first, the layout variant from its low half, the file header and
// the root block's opening word through the file back-end, then the root
// block. A complete read takes the root block in nested mode with no blob
// deferred, so the tree holds everything the file holds; a library read uses
// root mode and deferral, as the exports do.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "entries/entry.h"
#include "tools/flent/shallow_read.h"

namespace flent::tool {

enum class ReadMode {
    Complete,  // nested mode for the root, no blob with tag 580 deferred
    Library,   // exactly as the exports read
};

// A diagnostic of the library's, or a finding of the tool's own (codes from
// 1001, see findings.h), with where it was raised.
struct Diagnostic {
    uint16_t severity = 0, code = 0, arg1 = 0, arg2 = 0;
    // The byte offset in the stream at which it was raised (the bytes read
    // before it), OFFSET_UNKNOWN when that could not be told.
    uint64_t offset = OFFSET_UNKNOWN;
    // Whether a block was open; then `path` holds the tags of the open
    // blocks below the root, outermost first (empty: the root itself).
    bool inBlock = false;
    std::vector<uint16_t> path;
    // A finding's message with its figures; empty for the library's.
    std::string text;
    bool operator==(const Diagnostic&) const = default;
};

// The message of a diagnostic: the library table's, or the finding's own.
std::string DiagnosticMessage(const Diagnostic& d);

// The diagnostic's record as the engine keeps it.
Diagnostic FromRecord(const FLENT_ERR& e);

// The path of the block a diagnostic was raised in: "/" for the root,
// "/989/971" below it; empty when no block was open.
std::string BlockPath(const Diagnostic& d);

struct BlockDeleter {
    void operator()(FLENT_BLK* block) const { delete block; }
};
using RootBlock = std::unique_ptr<FLENT_BLK, BlockDeleter>;

// The six words after the magic word (the third is the array key) and the
// layout variant number as the magic word gives it.
struct StreamHeader {
    uint16_t variant = 0;
    uint32_t words[6] = {0, 0, 0, 0, 0, 0};
    uint32_t Key() const { return words[2]; }
};

struct StreamRead {
    // False when the file could not be opened, or its header or opening word
    // could not be read or does not open a block; `problem` then says why and
    // there is no root.
    bool readable = false;
    std::string problem;
    bool magicRead = false;  // the file held at least 4 bytes
    uint32_t magic = 0;
    uint64_t size = 0;  // bytes of the file (0 when that could not be told)
    StreamHeader header;
    RootBlock root;
    std::vector<Diagnostic> diagnostics;
    uint16_t maxSeverity = 0;

    bool HasErrors() const { return maxSeverity >= 16; }
    size_t ErrorCount() const;
};

// What a read keeps of the root block.
enum class Keep {
    Tree,         // the whole tree, in `root`
    Diagnostics,  // no tree: every payload is passed over (no `root`); the
                  // diagnostics and highest severity are those of a read
                  // into a tree, but for storage
};

// Runs after a read that gave a root, with the file still open, so that a
// second look at the same bytes needs no second open of the path.
using AlsoRead = std::function<void(StreamRead& read, FILE* file)>;

// Reads the file at `path` in `mode`: `-` (or `/dev/stdin`) is standard
// input, read as input_file.h says; any other path is read only when it is a
// regular file, anything else being refused at once, with `problem` saying
// what it is. A tree keeps only the payloads `shown` asks for (see
// shallow_read.h). The tool's findings (findings.h) follow the library's
// diagnostics, as notes.
StreamRead ReadStreamFile(const std::string& path, ReadMode mode, const AlsoRead& also = {},
                          Keep keep = Keep::Tree, const Shown& shown = {});

// Why `path` cannot be opened for reading, in a user's words ("no such
// file", "is a directory", "is a FIFO, not a regular file", "is a device, not
// a regular file", else the system's text for `error`). It only looks at the
// path (stat), which never waits.
std::string OpenProblem(const std::string& path, int error);

}  // namespace flent::tool

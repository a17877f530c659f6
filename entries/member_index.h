// SPDX-License-Identifier: Apache-2.0
// An index of a distinct list's members that names, for a new member, the few
// members it can equal, so that a list of n distinct members costs about n
// look-ups instead of n * (n - 1) / 2 comparisons.
//
// Block equality is not transitive (children past the end of the shorter
// child list are not compared; a NaN equals nothing), so members are not
// hashed as wholes. Instead every member is known by the hashes of its
// child-key prefixes: P(0) covers what every pair must share (block number,
// name, user bytes), and P(k + 1) adds the comparison key of child k. Two
// children that compare equal have equal keys: a leaf's key is its tag, kind
// and content with +0.0 and -0.0 folded, a nested block's or list's key only
// what its equality needs first (tag, kind, number, name and user bytes; or
// the member count). A member M can equal a new member N only when
// P(min(|M|, |N|)) is the same for both, and a NaN at child i of either ends
// what can match at prefix i. The index therefore keeps, for every member, its
// whole-sequence hash and all its prefix hashes up to its first NaN; a look-up
// asks for N's prefixes among the whole sequences and for N's whole sequence
// among the prefixes. Every member found is confirmed with Equals, so the
// index only ever saves comparisons and never changes a decision.
//
// Storage comes from the allocation seam; when it cannot be had the index is
// dropped and the list falls back to comparing with every member.
#pragma once

#include "entries/entry.h"

namespace flent {

// Members a distinct list compares one by one before it builds its index.
constexpr uint32_t MEMBER_INDEX_FROM = 16;

struct MemberIndex;

// Builds an index of the members `list` holds now. Null when storage cannot
// be had.
MemberIndex* NewMemberIndex(const FLENT_BLK_LST& list);
void FreeMemberIndex(MemberIndex* index);

// Adds the members appended to `list` since the index last saw it (a list
// only grows at its tail); false, and the index is then unusable, when
// storage cannot be had.
bool IndexCatchUp(MemberIndex& index, const FLENT_BLK_LST& list);

// Whether some indexed member M has M.Equals(candidate).
bool IndexHasEqual(const MemberIndex& index, const FLENT_BLK& candidate);

}  // namespace flent

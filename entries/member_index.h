// SPDX-License-Identifier: Apache-2.0
// An index of a distinct list's members that names, for a new member, the few
// members it can equal, so that a list of n distinct members costs about n
// look-ups instead of n * (n - 1) / 2 comparisons.
//
// Block equality is not transitive (children past the end of the shorter
// child list are not compared, at any depth; a NaN equals nothing), so
// members are not hashed as wholes. Each member is walked as a sequence of
// tokens: a leaf child is one token (its tag, kind and content, +0.0 and
// -0.0 folded); a nested block or list is an opening token (what its
// equality checks before its children: header, or tag and member count),
// its children's tokens, and END; the member's children end with END too.
// Two children that compare equal open or read as the same token, so two
// equal members walk alike up to the first token where they differ, and
// there one of them has END (its block ran out of children first); or they
// walk alike to the end. A NaN child ends what can match at its place.
//
// The index keeps every member under the hash of the walk before each of
// its tokens, in one chain where the token is END and in another where it is
// not (up to its first NaN child). A look-up asks, at each token of the new
// member, for the members with the other sort of token behind the same hash,
// and at its last END for those that walk alike all the way. Every member
// found is confirmed with Equals, so the index only ever saves comparisons
// and never changes a decision. It saves them all when the members that
// share a walk up to some END are equal: no END inside a nested block, or
// nested blocks that agree in length where members share them. Members that
// share a walk up to a nested END and differ after it are compared one by
// one; FLENT_IO::distinctWorkLimit bounds what that may cost a read.
//
// Storage comes from the allocation seam; when it cannot be had the index is
// dropped and the list falls back to comparing with every member.
#pragma once

#include "entry.h"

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

// Whether some indexed member M has M.Equals(candidate). Each comparison
// that finds no equal adds its steps to *work; once *work passes `limit`
// (0: no limit) the look-up stops with UNDECIDED.
Distinct IndexHasEqual(const MemberIndex& index, const FLENT_BLK& candidate, uint64_t* work,
                       uint64_t limit);

}  // namespace flent

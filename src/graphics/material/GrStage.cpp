/*
 * Turns a list of texture layers into the stage records of one drawing pass. GrStageBuild replays
 * the passes from 0 up to the requested one, so the limits of earlier passes must hold the exact
 * counts that earlier calls returned. Builder gathers layers that can share a pass into a group,
 * keeps the outstanding work in bit masks, and closes each finished pass with a terminator record
 * holding its blend op. GrStageComplete then runs on the finished records and works out arguments,
 * coordinate sources and transforms from the layer flags and texture slots.
 */
#include "graphics/material/GrStage.h"

#include <bit>
#include <climits>

#include "base/rtl/EdAssert.h"

namespace {

// Op to use when two layers are applied in the opposite order. Ops 9 and 10 map to each other and
// 3, 6, 13 and 14 to themselves; results of 16 and up lie outside the range accepted for layer
// ops.
constexpr u32 kSwapped[16] = {0, 18, 17, 3, 20, 19, 6, 22, 21, 10, 9, 12, 11, 13, 14, 24};
constexpr u32 kColourBits = GR_LAYER_COLOUR_CONSTANT | GR_LAYER_ALPHA_CONSTANT |
                            GR_LAYER_COLOUR_VERTEX | GR_LAYER_ALPHA_VERTEX;
constexpr u32 kVertexOps = GR_LAYER_VC_ADD | GR_LAYER_VC_MODULATE | GR_LAYER_VC_MODULATE2X |
                           GR_LAYER_VC_BLEND;

u32 Lowest(u32 mask) {
    return u32(std::countr_zero(mask));
}

}  // namespace

u32 GrStageSwapped(u32 op) {
    return op < 16 ? kSwapped[op] : kGrStageTerminator;
}
bool GrStageAssociative(u32 op) {
    return op == 3 || op == 4 || op == 6 || op == 13;
}
bool GrStageCommutative(u32 op) {
    return op == 3 || op == 13;
}
// True for 0, 3, 6, 9, 10, 13 and 14. When the pass blend is one of these, the builder leaves
// alpha at kGrStageKeep unless a swapped op needs it.
bool GrStagePlain(u32 op) {
    return op < 16 && GrStageSwapped(op) < 16 && op != 11 && op != 12;
}

// The order of the tests decides when several bits are set: add together with modulate passes
// GrStageCheckFlags and yields 3.
u32 GrStageVertexOp(u32 flags) {
    if (flags & GR_LAYER_VC_ADD) return 3;
    if (flags & GR_LAYER_VC_BLEND) return 7;
    if (flags & GR_LAYER_VC_MODULATE) return 13;
    if (flags & GR_LAYER_VC_MODULATE2X) return 14;
    return kGrStageTerminator;
}

// Returns 0 when the flags are consistent, otherwise the offending layer's index plus one, so a
// fault in layer 2 gives 3.
u32 GrStageCheckFlags(u32 count, const u32* layerFlags) {
    bool anyConstant = false;
    bool anyBlend = false;
    for (u32 i = 0; i < count; ++i) {
        const u32 f = layerFlags[i];
        const bool vertexOp = (f & kVertexOps) != 0;
        // A vertex op and a constant or vertex source must come together, colour and alpha may
        // each have one source at most, and blend excludes the other vertex ops.
        const bool bad = ((f & GR_LAYER_VERTEX_ONLY) && !vertexOp) ||
                         (vertexOp != ((f & kColourBits) != 0)) ||
                         ((f & GR_LAYER_COLOUR_CONSTANT) && (f & GR_LAYER_COLOUR_VERTEX)) ||
                         ((f & GR_LAYER_ALPHA_CONSTANT) && (f & GR_LAYER_ALPHA_VERTEX)) ||
                         ((f & GR_LAYER_VC_BLEND) &&
                          (f & (GR_LAYER_VC_ADD | GR_LAYER_VC_MODULATE | GR_LAYER_VC_MODULATE2X)));
        if (bad) return i + 1;
        anyConstant |= (f & (GR_LAYER_COLOUR_CONSTANT | GR_LAYER_ALPHA_CONSTANT)) != 0;
        anyBlend |= (f & GR_LAYER_VC_BLEND) != 0;
    }
    // Constants and blend also exclude each other across layers. With a constant in layer 0 and
    // blend in layer 1 the result is 2, since the blend layer is the one reported.
    if (anyConstant && anyBlend) {
        for (u32 i = 0; i < count; ++i) {
            if (layerFlags[i] & GR_LAYER_VC_BLEND) return i + 1;
        }
    }
    return 0;
}

void GrStageValidateFlags(u32 count, const u32* layerFlags) {
    KV_ASSERTM(GrStageCheckFlags(count, layerFlags) == 0, "");
}

namespace {

// State of one replay. ops and flags are indexed from group, and bit k of each mask stands for
// layer group + k.
struct Builder {
    u32 n;
    const u32* ops;
    const u32* flags;
    u32 target;
    u32* limits;
    GrStageRecord* out;

    u32 pass = 0, records = 0, group = 0, blend = 0, alt = 0;
    bool altSet = false;
    u32 carry = 0;
    bool newGroupEmitted = false;
    // Work left in the group: m0 textures not yet emitted, m1 vertex-only layers, m2 vertex ops of
    // textured layers, m3 those of m2 that cannot be moved behind the group's other textures.
    u32 m0 = 0, m1 = 0, m2 = 0, m3 = 0;
    u32 length = 0;
    bool endedByMark = false;
    bool failed = false;

    u32 Op(u32 k) const { return ops[group + k]; }
    u32 Flags(u32 k) const { return flags[group + k]; }
    u32 Limit() const { return limits[pass]; }

    // Collects the longest run of layers from group that can be combined. With ops {0, 13, 13, 3}
    // and no flags, a is 1, the first three layers join, and the 3 starts the next group.
    void Form() {
        const u32 m = n - group;
        const u32 a = ops[group] <= 2 ? 1 : 0;
        m0 = m1 = m2 = m3 = 0;
        length = 0;
        endedByMark = false;
        bool unmergeableTaken = false;
        for (u32 i = 0; i < m; ++i) {
            const u32 f = Flags(i);
            if (i > 0 && (f & GR_LAYER_NEW_GROUP)) {
                endedByMark = true;
                break;
            }
            const u32 d = GrStageVertexOp(f);
            bool unmergeable = false;
            if (d != kGrStageTerminator) {
                // A vertex op equal to the group's associative op can wait until the textures are
                // done. With ops {0, 13}, a vertex op 13 on layer 0 can follow both textures.
                if (!(a < m && d == Op(a) && GrStageAssociative(Op(a)))) {
                    // An unmergeable vertex op has to go into the first record of a pass, so a
                    // group takes just one. Past layer 0 it also needs a swapped op, because Round
                    // emits it ahead of layer 0.
                    if (unmergeableTaken) break;
                    if (i > 0 && GrStageSwapped(Op(i)) == kGrStageTerminator) break;
                    unmergeable = true;
                }
            }
            // When the group itself starts with a blending op (a is 0), associativity is not
            // enough: ops {4, 4} stay separate while {3, 3} join.
            if (i > a && !(Op(i) == Op(a) && GrStageAssociative(Op(a)) &&
                           (a == 1 || GrStageCommutative(Op(a))))) {
                break;
            }
            unmergeableTaken |= unmergeable;
            const u32 bit = 1u << i;
            if (f & GR_LAYER_VERTEX_ONLY) {
                m1 |= bit;
            } else {
                m0 |= bit;
                if (d != kGrStageTerminator) m2 |= bit;
                if (unmergeable) m3 |= bit;
            }
            ++length;
        }
    }

    bool LastGroup() const { return group + length >= n; }
    bool AnyMask() const { return (m0 | m1 | m2 | m3) != 0; }

    // k < 0: the terminator.
    void Emit(s32 k, u32 colourOp, u32 alphaOp, u32 f, bool texture, bool clear) {
        // Passes before the target are counted but not written, so limits and masks evolve as they
        // did when those passes were built.
        if (records >= Limit()) {
            failed = true;
            return;
        }
        if (pass == target) {
            GrStageRecord& r = out[records];
            r.argument = 0;
            r.colourOp = colourOp;
            r.alphaOp = alphaOp;
            r.flags = f | carry;
            r.textureSlot = texture ? s32(group + u32(k)) : -1;
            r.coordSource = INT_MAX;
            r.transform = -1;
            r.program = -1;
            r.program2 = -1;
        }
        ++records;
        // Carried bits reach the records after this one, including the terminator, whose own flags
        // are 0. Run clears the new-group bit between passes; GR_LAYER_CARRY stays set.
        carry |= f & (GR_LAYER_CARRY | GR_LAYER_NEW_GROUP);
        if (f & GR_LAYER_NEW_GROUP) newGroupEmitted = true;
        if (k < 0) return;
        const u32 bit = 1u << k;
        if (texture) {
            m0 &= ~bit;
        } else {
            m1 &= ~bit;
        }
        if (clear) {
            m2 &= ~bit;
            m3 &= ~bit;
        }
    }

    u32 AlphaFor(u32 colourOp) const {
        if (records > 0) return kGrStageKeep;
        return GrStagePlain(blend) ? kGrStageKeep : colourOp;
    }

    // The three emitters of one round; false when the layer data cannot be
    // realised.
    void Round() {
        // Texture and vertex op share one record only at the start of a pass; GrStageComplete
        // gives the combined arguments to record 0 alone.
        if (records == 0 && (m0 & m2) != 0) {
            u32 k;
            bool emit = true;
            if (m3) {
                if (std::popcount(m3) != 1 || !(m3 & m0)) {
                    failed = true;
                    return;
                }
                k = Lowest(m3);
            } else {
                k = Lowest(m0 & m2);
            }
            // Layer k goes ahead of layer 0, so layer 0 must be applied with the swapped op. With
            // ops {0, 9} and an unmergeable vertex op on layer 1, layer 1 comes first and layer 0
            // follows with op 10.
            if (k > 0 && Op(0) <= 2) {
                alt = GrStageSwapped(Op(k));
                altSet = true;
                if (alt == kGrStageTerminator) {
                    failed = true;
                    return;
                }
                if (alt >= 16 && Limit() < 2) emit = false;
            }
            if (emit) {
                const u32 d = GrStageVertexOp(Flags(k));
                const u32 alpha =
                    ((altSet && !GrStagePlain(alt)) || !GrStagePlain(blend)) ? d : kGrStageKeep;
                Emit(s32(k), d, alpha, Flags(k), true, true);
            }
        }
        // Next texture or vertex-only layer; the + 1 keeps room for the terminator. The first
        // record takes op 0, because the layer's real op becomes the pass blend.
        if (records + 1 < Limit() && ((m0 | m1) & ~m3) != 0) {
            const u32 k = Lowest((m0 | m1) & ~m3);
            u32 colour = 0;
            if (records > 0) {
                colour = Op(k) == 0 ? alt : Op(k);
                // After a swap the second record has to be the base layer; another layer here
                // would be combined in the wrong order.
                if (records == 1 && altSet && Op(k) >= 3) {
                    failed = true;
                    return;
                }
            }
            const bool texture = (m0 >> k) & 1;
            Emit(s32(k), colour, AlphaFor(colour), Flags(k), texture, false);
        }
        // Postponed vertex ops follow once the mergeable textures are out. If one opens a pass,
        // its op becomes the blend against the earlier passes and the record itself uses 0.
        if (records + 1 < Limit() && (m0 & ~m3) == 0 && (m2 & ~m3) != 0 &&
            !(altSet && records == 1)) {
            const u32 k = Lowest(m2 & ~m3);
            const u32 d = GrStageVertexOp(Flags(k));
            u32 colour = d;
            if (records == 0) {
                blend = d;
                colour = 0;
            }
            Emit(s32(k), colour, AlphaFor(colour), Flags(k), false, true);
        }
    }

    u32 Run(u32* outLast) {
        bool form = true;
        // Each round either emits or ends a pass; the bound only stops data
        // that would make the builder spin.
        u32 rounds = 0;
        const u32 maxRounds = (n + 1) * 8 + (target + 1) * 64;
        for (;;) {
            if (++rounds > maxRounds) return 0;
            if (form) {
                if (group >= n) return 0;
                Form();
                if (length == 0) return 0;
                if (records == 0) blend = Op(0);
                alt = 0;
                altSet = false;
            }
            const u32 before = records;
            Round();
            if (failed) return 0;
            const u32 rest = m0 | m2;
            // A pass ends when only the terminator fits, when just an unmergeable op is left (it
            // needs a fresh first record), when a blend above 2 cannot take in more, when the last
            // or marked group is used up, or after a new-group record.
            const bool end = records + 1 == Limit() || (m3 && !(rest & ~m3)) ||
                             (blend > 2 && (!GrStageCommutative(blend) || !rest)) ||
                             (LastGroup() && !rest) || (endedByMark && !rest) ||
                             newGroupEmitted;
            if (!end) {
                if (records == before && AnyMask()) return 0;  // nothing can move
                if (AnyMask()) {
                    form = false;
                } else {
                    group += length;
                    form = true;
                }
                continue;
            }
            Emit(-1, blend, kGrStageTerminator, 0, false, false);
            if (failed) return 0;
            // An earlier pass must fill its limit exactly, or this replay has split the layers
            // differently from the call that built it.
            if (pass != target && records != Limit()) return 0;
            if (pass == target) limits[target] = records;
            records = 0;
            // Used if the group continues in the next pass; a new group sets its own. Ops {0, 13,
            // 13} with a limit of 3 give two layers and a terminator with op 0, then a second pass
            // of two records whose terminator has op 13.
            blend = Op(length - 1);
            alt = 0;
            altSet = false;
            carry &= ~GR_LAYER_NEW_GROUP;
            newGroupEmitted = false;
            const bool last = !rest && LastGroup();
            *outLast = last ? 1 : 0;
            ++pass;
            if (pass > target || last) return pass > target ? 1 : 0;
            if (AnyMask()) {
                form = false;
            } else {
                group += length;
                form = true;
            }
        }
    }
};

}  // namespace

// Returns 1 on success, with limits[pass] lowered to the records written. It returns 0 for an op
// above 15, a pass beyond the last, or layers that cannot be realised; outRecords may then be
// partly written.
u32 GrStageBuild(u32 layerCount, const u32* ops, const u32* layerFlags, u32 pass, u32* limits,
                 GrStageRecord* outRecords, u32* outLast) {
    KV_ASSERTM(layerCount >= 1 && layerCount <= kGrStageMaxLayers, "");
    for (u32 i = 0; i < layerCount; ++i) {
        if (ops[i] > 15) return 0;
    }
    // Room for at least one stage and the terminator.
    for (u32 p = 0; p <= pass; ++p) KV_ASSERTM(limits[p] >= 2, "");
    Builder b{layerCount, ops, layerFlags, pass, limits, outRecords};
    *outLast = 0;
    return b.Run(outLast);
}

// Expects GrStageBuild's records in order, since index 0 is treated specially. The two arrays are
// indexed by layer and may be null, giving source 0 and transform -1.
void GrStageComplete(GrStageRecord* records, u32 count, const s32* coordSources,
                     const s32* transforms) {
    for (u32 i = 0; i < count; ++i) {
        GrStageRecord& r = records[i];
        r.program = -1;
        r.program2 = -1;
        r.argument = 0;
        if (r.alphaOp == kGrStageTerminator) continue;
        const bool texture = r.textureSlot >= 0;
        const bool first = i == 0;
        if (texture) {
            r.argument = 0x1;
            if (first) {
                if (r.flags & GR_LAYER_COLOUR_VERTEX) {
                    r.argument = 0x401;
                } else if (r.flags & (GR_LAYER_COLOUR_CONSTANT | GR_LAYER_VC_BLEND)) {
                    r.argument = 0x101;
                } else {
                    // The first texture has nothing to combine with in colour, so any op left from
                    // the vertex data is dropped.
                    r.colourOp = 0;
                }
            }
        } else if (r.flags & GR_LAYER_COLOUR_VERTEX) {
            r.argument = 0x10;
        } else if (r.flags & GR_LAYER_COLOUR_CONSTANT) {
            r.argument = 0x4;
        } else {
            r.colourOp = kGrStageKeep;
        }
        // Alpha mirrors the colour choice. A first texture with vertex colour and vertex alpha
        // ends up with 0x401 | 0x2 | 0x800 = 0xC03.
        if (r.alphaOp != kGrStageKeep) {
            if (texture) {
                r.argument |= 0x2;
                if (first) {
                    if (r.flags & GR_LAYER_ALPHA_VERTEX) {
                        r.argument |= 0x800;
                    } else if (r.flags & GR_LAYER_ALPHA_CONSTANT) {
                        r.argument |= 0x200;
                    } else {
                        r.alphaOp = 0;
                    }
                }
            } else if (r.flags & GR_LAYER_ALPHA_VERTEX) {
                r.argument |= 0x20;
            } else if (r.flags & GR_LAYER_ALPHA_CONSTANT) {
                r.argument |= 0x8;
            } else {
                r.alphaOp = kGrStageKeep;
            }
        }
        if (!texture) {
            r.coordSource = INT_MAX;
            r.transform = -1;
        } else {
            const u32 slot = u32(r.textureSlot);
            r.coordSource = coordSources ? coordSources[slot] : 0;
            r.transform = transforms ? transforms[slot] : -1;
        }
    }
}

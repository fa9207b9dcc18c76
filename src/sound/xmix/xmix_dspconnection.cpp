// Connections, their level matrices and ramps, and the connection pool.

#include "sound/xmix/xmix_dspconnection.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Defined on x86 targets, where it compiles in MixSse and the call to it; elsewhere
// XMixDspConnectionMix goes straight to MixScalar.
#define KV_XMIX_SSE 1
#endif

#include "sound/xmix/xmix_dspi.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_os_misc.h"
#include "sound/xmix/xmix_systemi.h"

namespace {
const char kSrc[] = "xmix_dspconnection";

// Smallest change worth a ramp: when the absolute per-sample deltas of a whole matrix add up to
// less than this, DspConnectionStartRamp leaves rampLeft as it was.
constexpr float kRampEpsilon = 0.000001f;

// Leaves the node linked to itself, so unlinking it a second time changes nothing. The lists are
// rings with a sentinel head, which is why no end needs a null check.
void NodeUnlink(DspConnectionNode* node) {
    node->previous->next = node->next;
    node->next->previous = node->previous;
    node->next = node;
    node->previous = node;
}

// Puts the node right behind the sentinel, where DspConnectionPoolAlloc looks first.
void NodePushFront(DspConnectionNode* head, DspConnectionNode* node) {
    node->next = head->next;
    node->previous = head;
    head->next->previous = node;
    head->next = node;
}

// The sentinel's previous is the tail, so appending needs no walk, and an empty ring needs no
// special case.
void NodePushBack(DspConnectionNode* head, DspConnectionNode* node) {
    node->next = head;
    node->previous = head->previous;
    head->previous->next = node;
    head->previous = node;
}

// A null result means no lock is taken, either because the caller asked for none or because there
// is no system to lock.
XMixCrit* ConnectionCrit(XMixSystemObject* system, bool take) {
    return take && system ? system->dspCommandLock : nullptr;
}

// Keeps the matrix at least as wide as it is tall, so a full diagonal fits: 6 rows with 2 input
// channels give 6 columns, 2 rows with 8 give 8.
s32 ColumnsFor(s32 rows, s32 inputChannels) {
    return rows > inputChannels ? rows : inputChannels;
}

// Storage holds two rows even when the connection has one. GrowPool sizes the level block with
// this and DspConnectionInitLevels carves it up with the same function, so both must keep using
// it.
s32 RowsFor(s32 rows) {
    return rows > 2 ? rows : 2;
}

// Adds one block of perBlock connections to the free list, using the first slot without memory.
// Once all slots are taken it fails with kXMixErrInternal, so the pool has a hard ceiling of
// kXMixConnectionBlocks times perBlock.
XMixResult GrowPool(DspConnectionPool* pool) {
    s32 slot = 0;
    while (slot < kXMixConnectionBlocks && pool->blocks[slot].connectionsRaw) ++slot;
    if (slot == kXMixConnectionBlocks) return kXMixErrInternal;
    DspConnectionPool::Block& block = pool->blocks[slot];
    s32 n = pool->perBlock;
    s32 columns = ColumnsFor(pool->rows, pool->inputChannels);
    s32 rows = RowsFor(pool->rows);
    // Three matrices per connection: target, current and delta. With 6 rows and 6 columns that is
    // 108 floats each.
    u32 levelFloats = u32(columns) * u32(rows) * 3u;
    block.connectionsRaw = XMixMemCalloc(u32(n) * sizeof(DspConnection) + 16, kSrc, __LINE__, 0);
    block.nodes = static_cast<DspConnectionNode*>(XMixMemCalloc(u32(n) * sizeof(DspConnectionNode), kSrc, __LINE__, 0));
    block.levels = static_cast<float*>(XMixMemCalloc(u32(n) * levelFloats * sizeof(float), kSrc, __LINE__, 0));
    // A partial failure gives back whatever was obtained and clears the slot, so a later call
    // finds it unused and can try again.
    if (!block.connectionsRaw || !block.nodes || !block.levels) {
        XMixMemFree(block.connectionsRaw, kSrc, __LINE__, 0);
        XMixMemFree(block.nodes, kSrc, __LINE__, 0);
        XMixMemFree(block.levels, kSrc, __LINE__, 0);
        block = {};
        return kXMixErrMemory;
    }
    // Rounds up to a 16-byte boundary within the 16 spare bytes asked for above. The raw pointer
    // is kept, since that is the one to free.
    auto address = (reinterpret_cast<uintptr_t>(block.connectionsRaw) + 15) & ~uintptr_t(15);
    block.connections = reinterpret_cast<DspConnection*>(address);
    float* cursor = block.levels;
    for (s32 i = 0; i < n; ++i) {
        DspConnection* c = &block.connections[i];
        XMixDspLinkInit(&c->inputLink, c);
        XMixDspLinkInit(&c->outputLink, c);
        // The cursor moves on by one connection's matrices per turn, so all connections of the
        // block share a single level allocation.
        DspConnectionInitLevels(c, &cursor, pool->rows, pool->inputChannels);
        DspConnectionReset(c);
        DspConnectionNode* node = &block.nodes[i];
        node->owner = c;
        c->node = node;
        // Appending keeps array order, so a new block is handed out from its first connection on.
        NodePushBack(&pool->free, node);
    }
    return kXMixOk;
}

using Matrix = float[kXMixMaxMatrixChannels][kXMixMaxMatrixChannels];

// The reference sums: every other kernel must give these results.
void MixScalar(const Matrix& m, float* out, const float* in, s32 outChannels, s32 inChannels, s32 rows,
               s32 columns, u32 length) {
    // The stereo shapes use fixed matrix entries and ignore rows and columns. That works because
    // the caller zero-fills the matrix, so an entry beyond the connection's own size adds nothing.
    if (outChannels == 2 && inChannels == 1) {
        float a = m[0][0], b = m[1][0];
        for (u32 s = 0; s < length; ++s) {
            out[2 * s] += in[s] * a;
            out[2 * s + 1] += in[s] * b;
        }
        return;
    }
    if (outChannels == 2 && inChannels == 2) {
        for (u32 s = 0; s < length; ++s) {
            float l = in[2 * s], r = in[2 * s + 1];
            out[2 * s] += l * m[0][0] + r * m[0][1];
            out[2 * s + 1] += l * m[1][0] + r * m[1][1];
        }
        return;
    }
    // General shape: each output channel gets its sum of input times level, computed apart and
    // then added to what out already holds.
    for (u32 s = 0; s < length; ++s) {
        for (s32 j = 0; j < rows; ++j) {
            float sum = 0.0f;
            for (s32 k = 0; k < columns; ++k) sum += in[k] * m[j][k];
            out[j] += sum;
        }
        // Advances by the full channel counts, not by rows and columns, so frames stay aligned
        // when some channels are left unmixed.
        out += outChannels;
        in += inChannels;
    }
}

// Relaxed order is enough, as the flag guards no other data; either kernel may serve the call
// during which it changes.
std::atomic<bool> g_vectorMix{true};

#ifdef KV_XMIX_SSE
bool UseVectorMix() {
    return XMixCpuHasSse() && g_vectorMix.load(std::memory_order_relaxed);
}

// Four values at a time, each lane doing the scalar sum's operations in the
// scalar sum's order, so the results are the same. Stereo from mono or stereo
// works on two frames a vector; four or more output channels work frame by
// frame on groups of four rows, with the rows left over done as scalars.
// Returns false for the shapes it leaves to the scalar loops.
bool MixSse(const Matrix& m, float* out, const float* in, s32 outChannels, s32 inChannels, s32 rows, s32 columns,
            u32 length) {
    if (outChannels == 2 && inChannels == 1) {
        // Left and right gain repeated for two frames, matching the interleaved output.
        const __m128 gains = _mm_setr_ps(m[0][0], m[1][0], m[0][0], m[1][0]);
        u32 s = 0;
        for (; s + 2 <= length; s += 2) {
            // Loads exactly two floats, which the loop condition guarantees are there.
            __m128 pair = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(in + s)));
            // Doubles each mono sample: a, b becomes a, a, b, b, one pair per stereo frame.
            __m128 v = _mm_unpacklo_ps(pair, pair);
            _mm_storeu_ps(out + 2 * s, _mm_add_ps(_mm_loadu_ps(out + 2 * s), _mm_mul_ps(v, gains)));
        }
        // An odd length leaves one frame: with 5, the vector loop covers frames 0 to 3 and this
        // one covers frame 4.
        for (; s < length; ++s) {
            out[2 * s] += in[s] * m[0][0];
            out[2 * s + 1] += in[s] * m[1][0];
        }
        return true;
    }
    if (outChannels == 2 && inChannels == 2) {
        const __m128 first = _mm_setr_ps(m[0][0], m[1][0], m[0][0], m[1][0]);
        const __m128 second = _mm_setr_ps(m[0][1], m[1][1], m[0][1], m[1][1]);
        u32 s = 0;
        for (; s + 2 <= length; s += 2) {
            __m128 v = _mm_loadu_ps(in + 2 * s);
            // From l0 r0 l1 r1 this takes l0 l0 l1 l1, and the next line takes r0 r0 r1 r1, so
            // each lane can form left times gain plus right times gain.
            __m128 l = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 0, 0));
            __m128 r = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 1, 1));
            __m128 sum = _mm_add_ps(_mm_mul_ps(l, first), _mm_mul_ps(r, second));
            _mm_storeu_ps(out + 2 * s, _mm_add_ps(_mm_loadu_ps(out + 2 * s), sum));
        }
        if (s < length) MixScalar(m, out + 2 * s, in + 2 * s, 2, 2, rows, columns, length - s);
        return true;
    }
    // Nothing has been written yet at this point, so the scalar loops can do the whole job.
    if (rows < 4) return false;
    // Transposed copy, so that the gains of four neighbouring rows for one input channel lie side
    // by side. Rows of 16 floats keep each group of four on the 16-byte boundary that _mm_load_ps
    // demands.
    alignas(16) float byColumn[kXMixMaxMatrixChannels][kXMixMaxMatrixChannels];
    for (s32 k = 0; k < columns; ++k) {
        for (s32 j = 0; j < kXMixMaxMatrixChannels; ++j) byColumn[k][j] = m[j][k];
    }
    // Largest multiple of four: 6 rows give 4 vector rows and 2 scalar ones. The vector store
    // therefore stays inside the frame.
    const s32 grouped = rows & ~3;
    for (u32 s = 0; s < length; ++s) {
        for (s32 j = 0; j < grouped; j += 4) {
            // The sum is built from zero and added to out at the end, as in the scalar loop.
            // Adding each product straight to out would round differently.
            __m128 sum = _mm_setzero_ps();
            for (s32 k = 0; k < columns; ++k) {
                sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(in[k]), _mm_load_ps(&byColumn[k][j])));
            }
            _mm_storeu_ps(out + j, _mm_add_ps(_mm_loadu_ps(out + j), sum));
        }
        for (s32 j = grouped; j < rows; ++j) {
            float sum = 0.0f;
            for (s32 k = 0; k < columns; ++k) sum += in[k] * m[j][k];
            out[j] += sum;
        }
        out += outChannels;
        in += inChannels;
    }
    return true;
}
#endif
}  // namespace

// A link pointing at itself is both an empty list, when it is a head, and an unlisted link, when
// it has an owner.
void XMixDspLinkInit(XMixDspLink* link, DspConnection* owner) {
    link->next = link;
    link->previous = link;
    link->owner = owner;
}

// Inserts before the head, that is at the tail, so a walk from head->next meets links in the order
// they were added.
void XMixDspLinkAppend(XMixDspLink* head, XMixDspLink* link) {
    link->next = head;
    link->previous = head->previous;
    head->previous->next = link;
    head->previous = link;
}

// Relinking to itself makes a second removal harmless. XMixDspDisconnectNow relies on that: it
// removes both links, and DspConnectionPoolFree then removes them again.
void XMixDspLinkRemove(XMixDspLink* link) {
    link->previous->next = link->next;
    link->next->previous = link->previous;
    link->next = link;
    link->previous = link;
}

// Builds the sentinels and the first block. The pool is wiped without freeing anything, so one
// that still owns blocks has to go through DspConnectionPoolRelease first.
XMixResult DspConnectionPoolInit(DspConnectionPool* pool, XMixSystemObject* system, s32 requested, s32 rows,
                                 s32 inputChannels) {
    if (requested < 0) return kXMixErrInvalidParam;
    // Rows and columns live in 16 x 16 matrices.
    if (rows < 1 || rows > kXMixMaxMatrixChannels || inputChannels < 1 || inputChannels > kXMixMaxMatrixChannels) {
        return kXMixErrInvalidParam;
    }
    std::memset(pool, 0, sizeof(*pool));
    pool->system = system;
    // Rounds to a multiple of 128 strictly above the request: 0 and 100 give 128, while 128 gives
    // 256.
    pool->perBlock = (requested + 128) / 128 * 128;
    pool->rows = rows;
    pool->inputChannels = inputChannels;
    pool->used.next = pool->used.previous = &pool->used;
    pool->free.next = pool->free.previous = &pool->free;
    return GrowPool(pool);
}

// Frees the blocks whether or not their connections are in use, so units must have dropped theirs
// beforehand. The system and sizes stay set, and a later alloc would grow a new block.
XMixResult DspConnectionPoolRelease(DspConnectionPool* pool) {
    for (DspConnectionPool::Block& block : pool->blocks) {
        XMixMemFree(block.connectionsRaw, kSrc, __LINE__, 0);
        XMixMemFree(block.nodes, kSrc, __LINE__, 0);
        XMixMemFree(block.levels, kSrc, __LINE__, 0);
        block = {};
    }
    pool->used.next = pool->used.previous = &pool->used;
    pool->free.next = pool->free.previous = &pool->free;
    return kXMixOk;
}

// Takes the first free connection and grows the pool when none is left. The links come back fresh,
// but levels, volume and ramp are those of the last use, so callers follow up with
// DspConnectionReset.
XMixResult DspConnectionPoolAlloc(DspConnectionPool* pool, DspConnection** out, bool lock) {
    if (!pool->system) return kXMixErrUninitialised;
    if (!out) return kXMixErrInvalidParam;
    XMixCritHold guard(ConnectionCrit(pool->system, lock));
    if (pool->free.next == &pool->free) {
        XMixResult r = GrowPool(pool);
        if (r != kXMixOk) return r;
    }
    DspConnectionNode* node = pool->free.next;
    NodeUnlink(node);
    DspConnection* c = node->owner;
    XMixDspLinkInit(&c->inputLink, c);
    XMixDspLinkInit(&c->outputLink, c);
    NodePushBack(&pool->used, node);
    *out = c;
    return kXMixOk;
}

// Takes the connection out of both unit lists but leaves the units' inputCount and outputCount to
// the caller.
XMixResult DspConnectionPoolFree(DspConnectionPool* pool, DspConnection* connection, bool lock) {
    if (!connection) return kXMixErrInvalidParam;
    XMixCritHold guard(ConnectionCrit(pool->system, lock));
    XMixDspLinkRemove(&connection->inputLink);
    XMixDspLinkRemove(&connection->outputLink);
    connection->input = nullptr;
    connection->output = nullptr;
    NodeUnlink(connection->node);
    // Goes to the front, so the connection freed last is the next one handed out.
    NodePushFront(&pool->free, connection->node);
    connection->node->owner = connection;
    return kXMixOk;
}

// Points the row pointers of the three matrices into shared storage and moves the cursor past
// them. Rows beyond the stored ones become null, so loops must stop at connection->rows.
void DspConnectionInitLevels(DspConnection* connection, float** cursor, s32 rows, s32 inputChannels) {
    s32 columns = ColumnsFor(rows, inputChannels);
    s32 storedRows = RowsFor(rows);
    connection->rows = s16(rows);
    connection->columns = s16(columns);
    float** matrices[3] = {connection->target, connection->current, connection->delta};
    for (float** matrix : matrices) {
        for (s32 i = 0; i < kXMixMaxMatrixChannels; ++i) {
            if (i < storedRows) {
                matrix[i] = *cursor;
                *cursor += columns;
            } else {
                matrix[i] = nullptr;
            }
        }
    }
}

// Silences all levels and sets volume to 1. Clearing levelsSet tells DspFilterRead that it may
// pick default levels when it first has to mix the connection.
void DspConnectionReset(DspConnection* connection) {
    connection->volume = 1.0f;
    for (s32 i = 0; i < connection->rows; ++i) {
        std::memset(connection->target[i], 0, sizeof(float) * u32(connection->columns));
        std::memset(connection->current[i], 0, sizeof(float) * u32(connection->columns));
        std::memset(connection->delta[i], 0, sizeof(float) * u32(connection->columns));
    }
    connection->rampLeft = 0;
    connection->levelsSet = 0;
    connection->user = 0;
}

// Writes target and current alike, so the change is immediate. It also forces the volume to 1 and
// leaves levelsSet to the caller.
void DspConnectionSetIdentity(DspConnection* connection) {
    for (s32 i = 0; i < connection->rows; ++i) {
        for (s32 j = 0; j < connection->columns; ++j) {
            float v = i == j ? 1.0f : 0.0f;
            connection->target[i][j] = v;
            connection->current[i][j] = v;
        }
    }
    connection->rampLeft = 0;
    connection->volume = 1.0f;
}

// Spreads the way from the current levels to volume times target evenly over kXMixRampSamples.
// From 0 to 1 the delta is 1/64, or 0.015625 a sample. A call during a ramp starts again from the
// level reached, so there is no jump.
void DspConnectionStartRamp(DspConnection* connection) {
    float sum = 0.0f;
    for (s32 i = 0; i < connection->rows; ++i) {
        for (s32 j = 0; j < connection->columns; ++j) {
            float d = (connection->volume * connection->target[i][j] - connection->current[i][j]) /
                      float(kXMixRampSamples);
            connection->delta[i][j] = d;
            sum += std::fabs(d);
        }
    }
    if (sum >= kRampEpsilon) connection->rampLeft = kXMixRampSamples;
}

// Besides ending a ramp at once, this removes the rounding error left by repeated additions of
// delta.
void DspConnectionSnapRamp(DspConnection* connection) {
    for (s32 i = 0; i < connection->rows; ++i) {
        for (s32 j = 0; j < connection->columns; ++j) {
            connection->current[i][j] = connection->volume * connection->target[i][j];
        }
    }
    connection->rampLeft = 0;
}

// Replaces the target matrix with default levels for the speaker mode and ramps to them. The
// connection must already have an input with a system. Pan is expected within -1 to 1; beyond that
// the square roots would get a negative argument.
XMixResult DspConnectionSetPan(DspConnection* connection, float pan, s32 rows, s32 inputChannels, s32 speakerMode) {
    if (!connection->input || !connection->input->system) return kXMixErrInternal;
    if (rows > connection->rows) rows = connection->rows;
    if (inputChannels > connection->columns) inputChannels = connection->columns;
    for (s32 i = 0; i < connection->rows; ++i) {
        std::memset(connection->target[i], 0, sizeof(float) * u32(connection->columns));
    }
    // Maps pan to 0 to 1. The balance gains keep the nearer side at full level: pan 0 gives l = r
    // = 1, pan 0.5 gives a = 0.75, l = 0.5 and r = 1.
    float a = (pan + 1.0f) / 2.0f;
    float l = a > 0.5f ? 2.0f * (1.0f - a) : 1.0f;
    float r = a > 0.5f ? 1.0f : 2.0f * a;
    float** t = connection->target;
    auto identity = [&] {
        for (s32 i = 0; i < rows && i < inputChannels; ++i) t[i][i] = 1.0f;
    };
    bool twoRows = rows >= 2;
    if (speakerMode == kXMixSpeakerRaw) {
        identity();
    } else if (speakerMode == kXMixSpeakerMono) {
        for (s32 k = 0; k < inputChannels; ++k) t[0][k] = 1.0f;
    } else if ((speakerMode == kXMixSpeakerStereo || speakerMode == 1000) && twoRows) {
        switch (inputChannels) {
        case 1:
            // Mode 1000 splits a mono input linearly, 0.5 and 0.5 in the centre. The stereo mode
            // uses square roots, about 0.707 each, so the summed power stays constant across the
            // pan range.
            if (speakerMode == 1000) {
                t[0][0] = 1.0f - a;
                t[1][0] = a;
            } else {
                t[0][0] = std::sqrt(1.0f - a);
                t[1][0] = std::sqrt(a);
            }
            break;
        case 2:
            t[0][0] = l;
            t[1][1] = r;
            break;
        case 4: {
            // The third and fourth inputs reach both sides, the fourth with its sign reversed. Pan
            // scales whole rows, so full right silences the left row.
            const float left[4] = {l, 0.0f, 0.707f * l, -0.707f * l};
            const float right[4] = {0.0f, r, 0.707f * r, -0.707f * r};
            std::memcpy(t[0], left, sizeof(left));
            std::memcpy(t[1], right, sizeof(right));
            break;
        }
        case 6:
        case 8: {
            // The fourth input has gain 0 on both sides. With 6 inputs the copy stops before the
            // last two entries.
            const float left[8] = {l, 0.0f, 0.707f * l, 0.0f, -0.872f * l, -0.49f * l, l, 0.0f};
            const float right[8] = {0.0f, r, 0.707f * r, 0.0f, 0.49f * r, 0.872f * r, 0.0f, r};
            std::memcpy(t[0], left, sizeof(float) * u32(inputChannels));
            std::memcpy(t[1], right, sizeof(float) * u32(inputChannels));
            break;
        }
        default: identity(); break;
        }
    } else if (speakerMode >= kXMixSpeakerQuad && speakerMode <= kXMixSpeakerProLogic && twoRows &&
               inputChannels <= 2) {
        // One or two inputs go to the first two rows; the other speakers stay at the 0 set above.
        if (inputChannels == 1) {
            t[0][0] = std::sqrt(1.0f - a);
            t[1][0] = std::sqrt(a);
        } else {
            t[0][0] = l;
            t[1][1] = r;
        }
    } else {
        identity();
    }
    connection->levelsSet = 1;
    DspConnectionStartRamp(connection);
    return kXMixOk;
}

// Reads levels row by row with count entries a row, so the array needs rows times count floats.
// With count 2, row 1 starts at levels[2]. Entries beyond the connection's columns are skipped.
XMixResult DspConnectionSetLevels(DspConnection* connection, const float* levels, s32 count) {
    if (!levels) return kXMixErrInvalidParam;
    if (count <= 0) return kXMixOk;
    // With six rows and one or two inputs given, the remaining columns keep their levels;
    // otherwise they are set to 0.
    bool keepOthers = connection->rows == 6 && (count == 1 || count == 2);
    for (s32 i = 0; i < connection->rows; ++i) {
        for (s32 j = 0; j < connection->columns; ++j) {
            if (j < count) {
                connection->target[i][j] = levels[i * count + j];
            } else if (!keepOthers) {
                connection->target[i][j] = 0.0f;
            }
        }
    }
    connection->levelsSet = 1;
    DspConnectionStartRamp(connection);
    return kXMixOk;
}

// Reports the targets, without volume and without regard to a ramp under way. The caller's array
// must hold rows times count floats.
XMixResult DspConnectionGetLevels(const DspConnection* connection, float* levels, s32 count) {
    if (!levels) return kXMixErrInvalidParam;
    for (s32 i = 0; i < connection->rows; ++i) {
        for (s32 j = 0; j < count; ++j) {
            levels[i * count + j] = j < connection->columns ? connection->target[i][j] : 0.0f;
        }
    }
    return kXMixOk;
}

// Negative volumes down to -1 are allowed and invert the signal. An unchanged volume leaves a
// running ramp untouched.
XMixResult DspConnectionSetVolume(DspConnection* connection, float volume) {
    if (volume < -1.0f) volume = -1.0f;
    if (volume > 1.0f) volume = 1.0f;
    if (volume != connection->volume) {
        connection->volume = volume;
        DspConnectionStartRamp(connection);
    }
    return kXMixOk;
}

// Copies the part the two matrices have in common and leaves links, node and user alone. Taking
// current, delta and rampLeft together lets a ramp go on from the same point.
void DspConnectionCopy(DspConnection* connection, const DspConnection* from) {
    connection->volume = from->volume;
    s32 rows = connection->rows < from->rows ? connection->rows : from->rows;
    s32 columns = connection->columns < from->columns ? connection->columns : from->columns;
    for (s32 i = 0; i < rows; ++i) {
        std::memcpy(connection->target[i], from->target[i], sizeof(float) * u32(columns));
        std::memcpy(connection->current[i], from->current[i], sizeof(float) * u32(columns));
        std::memcpy(connection->delta[i], from->delta[i], sizeof(float) * u32(columns));
    }
    connection->rampLeft = from->rampLeft;
    connection->levelsSet = from->levelsSet;
}

// Compares targets, not current levels, so a ramp still heading for identity counts too.
// DspFilterRead therefore snaps the ramp before it passes a buffer through.
XMixResult DspConnectionIsIdentity(const DspConnection* connection, s32 inChannels, s32 outChannels) {
    if (connection->volume != 1.0f || inChannels != outChannels) return 63;
    if (outChannels > connection->rows || inChannels > connection->columns) return 63;
    for (s32 i = 0; i < connection->rows; ++i) {
        for (s32 j = 0; j < connection->columns; ++j) {
            if (connection->target[i][j] != (i == j ? 1.0f : 0.0f)) return 63;
        }
    }
    return kXMixOk;
}

XMixResult XMixDspConnectionMix(DspConnection* connection, float* out, const float* in, s32 outChannels,
                                s32 inChannels, u32 length) {
    // Channels beyond the matrix are not mixed (but strides stay whole).
    s32 rows = outChannels < connection->rows ? outChannels : connection->rows;
    s32 columns = inChannels < connection->columns ? inChannels : connection->columns;
    while (connection->rampLeft > 0 && length > 0) {
        // With 64 ramp samples left, 100 frames split into 64 ramped and 36 steady ones, while 20
        // frames leave 44 for the next call.
        u32 n = length < u32(connection->rampLeft) ? length : u32(connection->rampLeft);
        for (u32 s = 0; s < n; ++s) {
            for (s32 j = 0; j < rows; ++j) {
                float sum = 0.0f;
                for (s32 k = 0; k < columns; ++k) {
                    // The level is used before it is stepped, so the first ramp sample still has
                    // the old gain.
                    sum += in[k] * connection->current[j][k];
                    connection->current[j][k] += connection->delta[j][k];
                }
                out[j] += sum;
            }
            out += outChannels;
            in += inChannels;
        }
        connection->rampLeft = s16(connection->rampLeft - s16(n));
        // Sets the exact end levels, including rows and columns that this call's channel counts
        // left out of the stepping.
        if (connection->rampLeft == 0) DspConnectionSnapRamp(connection);
        length -= n;
    }
    // Tested after the ramp, so that a change to volume 0 fades out instead of cutting off.
    if (length == 0 || connection->volume == 0.0f) return kXMixOk;
    // The kernels want a plain square array, and the zeros give the stereo shapes valid entries
    // when the connection has a single row or column.
    alignas(16) float m[kXMixMaxMatrixChannels][kXMixMaxMatrixChannels] = {};
    for (s32 j = 0; j < rows; ++j) {
        for (s32 k = 0; k < columns; ++k) m[j][k] = connection->current[j][k];
    }
#ifdef KV_XMIX_SSE
    if (UseVectorMix() && MixSse(m, out, in, outChannels, inChannels, rows, columns, length)) return kXMixOk;
#endif
    MixScalar(m, out, in, outChannels, inChannels, rows, columns, length);
    return kXMixOk;
}

void XMixDspConnectionSetVectorMix(bool allowed) {
    g_vectorMix.store(allowed, std::memory_order_relaxed);
}

bool XMixDspConnectionVectorMixAllowed() {
    return g_vectorMix.load(std::memory_order_relaxed);
}

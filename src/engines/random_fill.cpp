#include "engines/random_fill.h"

#include "engines/cpu_features.h"
#include "engines/dispatch.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The steps from a group's starting state to each of its bytes.
struct StepsToGroupBytes {
    RngStep step[RNG_GROUP_SIZE];  // step[i]: i + 1 steps
};

constexpr StepsToGroupBytes steps_to_group_bytes() {
    StepsToGroupBytes table = {};
    for (uint32_t i = 0; i < RNG_GROUP_SIZE; ++i) table.step[i] = rng_steps(i + 1);
    return table;
}

constexpr StepsToGroupBytes GROUP_BYTE_STEPS = steps_to_group_bytes();
// From one group's starting state to the next one's.
constexpr RngStep GROUP_STEP = GROUP_BYTE_STEPS.step[RNG_GROUP_SIZE - 1];

#if defined(__SSE2__)

// Each of the 32 lanes runs the generator 32 steps at a time. A byte needs
// only bits 16 to 23 of a state, and those depend on the low 24 bits alone,
// so a lane keeps its state as two 16-bit halves, the upper one good in its
// low 8 bits: SSE2 multiplies eight 16-bit lanes at once, where it has no
// 32-bit multiply. The full state is followed on the side, one step per
// group.
struct HalfStates {
    __m128i low;
    __m128i high;
};

// GROUP_STEP split into halves, and the masks; built where they are used,
// since a vector constant at namespace scope would need a static initialiser.
struct HalfStateStep {
    __m128i multiplierLow = _mm_set1_epi16(static_cast<short>(GROUP_STEP.multiplier & 0xFFFF));
    __m128i multiplierHigh = _mm_set1_epi16(static_cast<short>(GROUP_STEP.multiplier >> 16));
    __m128i incrementLow = _mm_set1_epi16(static_cast<short>(GROUP_STEP.increment & 0xFFFF));
    __m128i incrementHigh = _mm_set1_epi16(static_cast<short>(GROUP_STEP.increment >> 16));
    __m128i sign = _mm_set1_epi16(static_cast<short>(0x8000));
    __m128i lowByte = _mm_set1_epi16(0xFF);

    void apply(HalfStates& s) const {
        const __m128i productLow = _mm_mullo_epi16(s.low, multiplierLow);
        const __m128i carried = _mm_mulhi_epu16(s.low, multiplierLow);
        const __m128i low = _mm_add_epi16(productLow, incrementLow);
        // -1 in the lanes where the low half wrapped, that is ended below the
        // product (an unsigned compare, made signed by flipping the top bits).
        const __m128i wrapped = _mm_cmpgt_epi16(_mm_xor_si128(productLow, sign), _mm_xor_si128(low, sign));
        const __m128i cross = _mm_add_epi16(_mm_mullo_epi16(s.high, multiplierLow), _mm_mullo_epi16(s.low, multiplierHigh));
        s.high = _mm_sub_epi16(_mm_add_epi16(cross, _mm_add_epi16(carried, incrementHigh)), wrapped);
        s.low = low;
    }

    [[nodiscard]] __m128i output_bytes(const HalfStates& a, const HalfStates& b) const {
        return _mm_packus_epi16(_mm_and_si128(a.high, lowByte), _mm_and_si128(b.high, lowByte));
    }
};

}  // namespace

uint32_t rng_fill_narrow(uint8_t* out, size_t groups, uint32_t state) {
    if (groups == 0) return state;
    alignas(16) uint16_t low[RNG_GROUP_SIZE];
    alignas(16) uint16_t high[RNG_GROUP_SIZE];
    for (uint32_t i = 0; i < RNG_GROUP_SIZE; ++i) {
        const uint32_t s = GROUP_BYTE_STEPS.step[i].apply(state);
        low[i] = static_cast<uint16_t>(s);
        high[i] = static_cast<uint16_t>(s >> 16);
    }
    const HalfStateStep groupStep;
    HalfStates lanes[4];
    for (int v = 0; v < 4; ++v) {
        lanes[v].low = _mm_load_si128(reinterpret_cast<const __m128i*>(low) + v);
        lanes[v].high = _mm_load_si128(reinterpret_cast<const __m128i*>(high) + v);
    }
    for (; groups > 0; --groups, out += RNG_GROUP_SIZE) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), groupStep.output_bytes(lanes[0], lanes[1]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), groupStep.output_bytes(lanes[2], lanes[3]));
        state = GROUP_STEP.apply(state);
        for (HalfStates& lane : lanes) groupStep.apply(lane);
    }
    return state;
}

#else

constexpr uint8_t output_byte(uint32_t state) { return static_cast<uint8_t>(state >> 16); }

}  // namespace

// Each byte from the same starting state, so that the steps need not wait
// for one another.
uint32_t rng_fill_narrow(uint8_t* out, size_t groups, uint32_t state) {
    for (; groups > 0; --groups, out += RNG_GROUP_SIZE) {
        for (uint32_t i = 0; i < RNG_GROUP_SIZE; ++i) out[i] = output_byte(GROUP_BYTE_STEPS.step[i].apply(state));
        state = GROUP_STEP.apply(state);
    }
    return state;
}

#endif

namespace {

using Filler = uint32_t (*)(uint8_t*, size_t, uint32_t);

Filler choose_filler() {
#if defined(__x86_64__) || defined(__i386__)
    if (cpu_has_avx2()) return rng_fill_wide;
#endif
    return rng_fill_narrow;
}

using ActiveFiller = RuntimeChoice<uint32_t(uint8_t*, size_t, uint32_t), choose_filler>;

}  // namespace

uint32_t rng_fill_groups(uint8_t* out, size_t groups, uint32_t state) { return ActiveFiller::call(out, groups, state); }

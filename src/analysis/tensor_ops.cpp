/*
 * Tensor arithmetic for running a neural network on the CPU: shape helpers, copying along axes,
 * matrix products, 1-D convolution, a fast Fourier transform, an LSTM and means. A tensor is a
 * shape plus one flat row-major vector, floats or whole numbers as its flag says, and the
 * operations turn positions on axes into offsets in that vector. The heavy work runs through
 * mat_vec, which feeds rows to dot4 and dot; conv1d and lstm both rest on it. fourier_kernel
 * checks whether convolution weights are a windowed Fourier transform and, if so, builds the
 * tables that fourier_conv1d needs. Unsupported shapes throw through fail where they are checked;
 * elsewhere axes and indices must already be in range.
 */
#include "tensor_ops.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace brelvik::analysis {

// The start value is an int64_t so that the product is formed in 64 bits. An empty shape gives 1,
// a scalar, and a zero dimension gives 0.
size_t Tensor::size() const {
    return static_cast<size_t>(
        std::accumulate(shape.begin(), shape.end(), int64_t{1}, std::multiplies<int64_t>()));
}

// The values are not counted against the shape. lstm and reduce_mean use this: they pass no values
// and fill the vector afterwards.
Tensor Tensor::floats(std::vector<int64_t> shape, std::vector<float> values) {
    Tensor t;
    t.shape = std::move(shape);
    t.f = std::move(values);
    return t;
}

// The integer flag tells the other operations which of the two vectors holds the data, so it must
// be set whenever i is filled.
Tensor Tensor::ints(std::vector<int64_t> shape, std::vector<int64_t> values) {
    Tensor t;
    t.shape = std::move(shape);
    t.i = std::move(values);
    t.integer = true;
    return t;
}

namespace ops {
namespace {

[[noreturn]] void fail(const std::string& why) {
    throw std::runtime_error("voice model: " + why);
}

}  // namespace

// How far apart neighbours on each axis lie in the flat vector, built from the last axis forward:
// shape {2, 3, 4} gives {12, 4, 1}.
std::vector<int64_t> strides_of(const std::vector<int64_t>& shape) {
    std::vector<int64_t> s(shape.size(), 1);
    for (size_t k = shape.size(); k-- > 1;) s[k - 1] = s[k] * shape[k];
    return s;
}

// Negative axes count from the end: -1 with rank 3 becomes 2. The result is not checked against
// the rank.
int64_t axis_of(int64_t axis, size_t rank) {
    return axis < 0 ? axis + static_cast<int64_t>(rank) : axis;
}

// Shapes are aligned at their last axes and the shorter one is filled with ones in front. {3, 1}
// with {2, 1, 4} becomes {1, 3, 1} and {2, 1, 4}, and the output is {2, 3, 4}.
Broadcast broadcast_shapes(const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
    const size_t rank = std::max(a.size(), b.size());
    Broadcast r{std::vector<int64_t>(rank, 1), std::vector<int64_t>(rank, 1),
                std::vector<int64_t>(rank, 1)};
    std::copy(a.begin(), a.end(), r.a.begin() + static_cast<std::ptrdiff_t>(rank - a.size()));
    std::copy(b.begin(), b.end(), r.b.begin() + static_cast<std::ptrdiff_t>(rank - b.size()));
    for (size_t k = 0; k < rank; ++k) {
        if (r.a[k] != r.b[k] && r.a[k] != 1 && r.b[k] != 1) fail("shapes that do not broadcast");
        r.out[k] = std::max(r.a[k], r.b[k]);
    }
    return r;
}

// Picks elements along one axis: out[.., k, ..] = in[.., index(k), ..].
Tensor take(const Tensor& in, size_t axis, const std::vector<int64_t>& index) {
    Tensor r;
    r.integer = in.integer;
    r.shape = in.shape;
    r.shape[axis] = static_cast<int64_t>(index.size());
    // The tensor is seen as outer rows of len entries, each entry a run of inner values. Shape {2,
    // 3} on axis 1 with index {2, 0} has outer 2 and inner 1, and gives shape {2, 2} holding
    // columns 2 and 0. Indices may repeat and come in any order, but each must lie in [0, len).
    int64_t outer = 1, inner = 1;
    for (size_t d = 0; d < axis; ++d) outer *= in.shape[d];
    for (size_t d = axis + 1; d < in.shape.size(); ++d) inner *= in.shape[d];
    const int64_t len = in.shape[axis];
    // Generic in its vector type, so that one body serves both the float and the whole-number
    // data.
    const auto pick = [&](const auto& from, auto& to) {
        to.resize(static_cast<size_t>(outer) * index.size() * static_cast<size_t>(inner));
        auto out = to.begin();
        for (int64_t o = 0; o < outer; ++o) {
            const auto row = from.begin() + o * len * inner;
            if (inner == 1) {
                for (const int64_t k : index) *out++ = row[k];
                continue;
            }
            for (const int64_t k : index)
                out = std::copy(row + k * inner, row + (k + 1) * inner, out);
        }
    };
    if (in.integer) pick(in.i, r.i);
    if (!in.integer) pick(in.f, r.f);
    return r;
}

// Needs at least one part, and the parts must agree in type and in each dimension but the joined
// one; the first part sets both for the result.
Tensor concat(const std::vector<const Tensor*>& parts, int64_t axis_given) {
    const Tensor& first = *parts.front();
    const size_t axis = static_cast<size_t>(axis_of(axis_given, first.shape.size()));
    Tensor r;
    r.integer = first.integer;
    r.shape = first.shape;
    r.shape[axis] = 0;
    for (const Tensor* p : parts) r.shape[axis] += p->shape[axis];
    int64_t outer = 1;
    for (size_t d = 0; d < axis; ++d) outer *= first.shape[d];
    if (r.integer) r.i.reserve(r.size());
    if (!r.integer) r.f.reserve(r.size());
    for (int64_t o = 0; o < outer; ++o) {
        for (const Tensor* p : parts) {
            // The values one part adds per outer row. Joining {2, 3} and {2, 1} on axis 1 gives
            // blocks of 3 and 1, so the output alternates three values of the first part with one
            // of the second.
            const int64_t block = static_cast<int64_t>(p->size()) / std::max<int64_t>(outer, 1);
            if (p->integer) {
                r.i.insert(r.i.end(), p->i.begin() + o * block, p->i.begin() + (o + 1) * block);
            } else {
                r.f.insert(r.f.end(), p->f.begin() + o * block, p->f.begin() + (o + 1) * block);
            }
        }
    }
    return r;
}

// Output axis d is input axis perm[d]. Each flat output position is split into coordinates by the
// output strides and put together again with the input strides. For {2, 3} and perm {1, 0}, the
// strides are {3, 1} in and {2, 1} out: position 3 is row 1, column 1, and reads input 1 * 1 + 1 *
// 3 = 4. A zero dimension leaves n at 0, so no zero stride is ever divided by.
Tensor transpose(const Tensor& in, const std::vector<int64_t>& perm) {
    const size_t rank = in.shape.size();
    Tensor r;
    r.integer = in.integer;
    r.shape.resize(rank);
    for (size_t d = 0; d < rank; ++d) r.shape[d] = in.shape[perm[d]];
    const auto si = strides_of(in.shape), so = strides_of(r.shape);
    const size_t n = in.size();
    if (in.integer) r.i.resize(n);
    if (!in.integer) r.f.resize(n);
    for (size_t k = 0; k < n; ++k) {
        int64_t rest = static_cast<int64_t>(k), from = 0;
        for (size_t d = 0; d < rank; ++d) {
            from += (rest / so[d]) * si[perm[d]];
            rest %= so[d];
        }
        if (in.integer) r.i[k] = in.i[from];
        if (!in.integer) r.f[k] = in.f[from];
    }
    return r;
}

// A copy of a function for processors with AVX2 beside the plain one, chosen when the program
// loads; where the loader cannot choose (Windows), the plain one alone.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#define WITH_AVX2_COPY __attribute__((target_clones("avx2", "default")))
#else
#define WITH_AVX2_COPY
#endif

// Sum of a[k] * b[k]: eight running sums, so that the compiler can keep them in vector registers
// (one register for the eight with AVX2).
WITH_AVX2_COPY float dot(const float* a, const float* b, int64_t n) {
    float acc[8] = {};
    int64_t k = 0;
    for (; k + 8 <= n; k += 8) {
        for (int j = 0; j < 8; ++j) acc[j] += a[k + j] * b[k + j];
    }
    // Float addition depends on its order, so the grouping is part of the result; total groups its
    // lanes the same way for dot4.
    float sum = ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
    // The up to seven values that do not fill a group of eight.
    for (; k < n; ++k) sum += a[k] * b[k];
    return sum;
}

// The dot products of four rows of `w` (each `n` long, `stride` apart) with one `x`: the row of
// `x` is loaded once for all four, which halves what a matrix times a vector reads.
#if defined(__GNUC__)
// Eight floats in one vector register (AVX2) or two (SSE); loaded from any address.
typedef float Lanes __attribute__((vector_size(32)));
// Copying the bytes puts no alignment demand on p, while reading through a Lanes pointer would
// require a 32-byte boundary. Eight floats must be readable at p.
inline void load(Lanes& v, const float* p) {
    __builtin_memcpy(&v, p, sizeof v);
}
inline void add_product(Lanes& acc, const float* w, const Lanes& v) {
    Lanes lw;
    load(lw, w);
    acc += lw * v;
}
inline float total(const Lanes& a) {
    return ((a[0] + a[1]) + (a[2] + a[3])) + ((a[4] + a[5]) + (a[6] + a[7]));
}

// Writes exactly four results. The stride is counted in floats, not bytes. With n below 8 the
// vector loop does not run, the totals are zero, and the scalar loop at the end does all the work.
WITH_AVX2_COPY void dot4(const float* w, int64_t stride, const float* x, int64_t n, float* out) {
    const float* w0 = w;
    const float* w1 = w + stride;
    const float* w2 = w + 2 * stride;
    const float* w3 = w + 3 * stride;
    Lanes a0 = {}, a1 = {}, a2 = {}, a3 = {};
    int64_t k = 0;
    for (; k + 8 <= n; k += 8) {
        Lanes v;
        load(v, x + k);
        add_product(a0, w0 + k, v);
        add_product(a1, w1 + k, v);
        add_product(a2, w2 + k, v);
        add_product(a3, w3 + k, v);
    }
    out[0] = total(a0);
    out[1] = total(a1);
    out[2] = total(a2);
    out[3] = total(a3);
    for (; k < n; ++k) {
        out[0] += w0[k] * x[k];
        out[1] += w1[k] * x[k];
        out[2] += w2[k] * x[k];
        out[3] += w3[k] * x[k];
    }
}

// Eight 32-bit whole numbers, the same size as Lanes, so that the bits of one can be taken as the
// other in exp_lanes.
typedef int32_t Whole __attribute__((vector_size(32)));

// e^x in eight lanes: x = n ln 2 + r with |r| <= ln 2 / 2, e^r by its Taylor polynomial to r^6
// (relative error under 2e-7), 2^n put into the exponent's bits. x is held within the range where
// e^x is a normal float.
inline void exp_lanes(Lanes& x) {
    const Lanes lo = Lanes{} - 87.0f, hi = Lanes{} + 88.0f;
    // Comparison and choice work lane by lane, so each of the eight values is limited on its own.
    x = x < lo ? lo : x;
    x = x > hi ? hi : x;
    const Lanes shift = Lanes{} + 12582912.0f;  // 1.5 * 2^23: adding it rounds to a whole number
    // The sum is so large that a float has no room for a fraction, so taking the shift off again
    // leaves the nearest whole number. For x = 1, 1.4427 becomes n = 1. This relies on the two
    // steps being carried out as written: floating-point options that let the compiler cancel the
    // shift would break it.
    const Lanes n = (x * 1.44269504f + shift) - shift;
    // ln 2 is subtracted in two parts. The first has few significant bits, so its product with n
    // is exact, and the second brings in the rest; a single constant would lose digits of r when n
    // is large.
    const Lanes r = (x - n * 0.693145752f) - n * 1.42860677e-6f;
    // The polynomial is evaluated from its highest term inward, each step multiplying by r and
    // adding the next lower coefficient.
    Lanes p = Lanes{} + (1.0f / 720.0f);
    p = p * r + (1.0f / 120.0f);
    p = p * r + (1.0f / 24.0f);
    p = p * r + (1.0f / 6.0f);
    p = p * r + 0.5f;
    p = p * r + 1.0f;
    p = p * r + 1.0f;
    // A float stores its exponent plus 127 from bit 23 up. The limits on x keep n between -126 and
    // 127, so the field stays between 1 and 254, the range of normal numbers. For x = 1, n = 1
    // gives 2.0, which times e^0.3069 = 1.3591 is 2.7183.
    const Whole bits = (__builtin_convertvector(n, Whole) + 127) << 23;
    x = p * __builtin_bit_cast(Lanes, bits);
}

inline void store(float* p, const Lanes& v) {
    __builtin_memcpy(p, &v, sizeof v);
}

// Applies f to n values in place, eight at a time (the rest padded); f changes its lanes.
template <class F>
inline void each_lanes(float* v, int64_t n, F f) {
    int64_t k = 0;
    for (; k + 8 <= n; k += 8) {
        Lanes x;
        load(x, v + k);
        f(x);
        store(v + k, x);
    }
    // The last values go through a zero-padded buffer, and only n - k of them are copied back, so
    // nothing beyond v[n - 1] is read or written. With n = 11, one full group is followed by three
    // values and five zeros.
    if (k < n) {
        float rest[8] = {};
        std::copy(v + k, v + n, rest);
        Lanes x;
        load(x, rest);
        f(x);
        store(rest, x);
        std::copy(rest, rest + (n - k), v + k);
    }
}

WITH_AVX2_COPY void sigmoid_all(float* v, int64_t n) {
    each_lanes(v, n, [](Lanes& x) {
        // 1 / (1 + e^-x), so 0 gives 0.5. Because exp_lanes limits its input, a large negative x
        // ends in a tiny positive value instead of dividing by infinity.
        x = -x;
        exp_lanes(x);
        x = 1.0f / (x + 1.0f);
    });
}

WITH_AVX2_COPY void tanh_all(float* v, int64_t n) {
    each_lanes(v, n, [](Lanes& x) {
        // tanh x written as 1 - 2 / (e^2x + 1), so that one exponential is enough. For x = 0 that
        // is 1 - 2 / 2 = 0.
        x = x + x;
        exp_lanes(x);
        x = 1.0f - 2.0f / (x + 1.0f);
    });
}

WITH_AVX2_COPY void relu_all(float* v, int64_t n) {
    each_lanes(v, n, [](Lanes& x) { x = x < 0.0f ? Lanes{} : x; });
}
#else
// The same contract without vector extensions: four rows, stride floats apart, each against the
// same x.
void dot4(const float* w, int64_t stride, const float* x, int64_t n, float* out) {
    for (int r = 0; r < 4; ++r) out[r] = dot(w + r * stride, x, n);
}
void relu_all(float* v, int64_t n) {
    for (int64_t k = 0; k < n; ++k) v[k] = std::max(v[k], 0.0f);
}
void sigmoid_all(float* v, int64_t n) {
    for (int64_t k = 0; k < n; ++k) v[k] = sigmoid(v[k]);
}
void tanh_all(float* v, int64_t n) {
    for (int64_t k = 0; k < n; ++k) v[k] = std::tanh(v[k]);
}
#endif

// out[m] = w[m] . x for `rows` rows of `n`, four at a time.
void mat_vec(const float* w, int64_t rows, const float* x, int64_t n, float* out) {
    // Ten rows take two calls of dot4 and two of dot. The rows must lie packed, n floats apart,
    // and out must not overlap w or x, since later rows still read them.
    int64_t m = 0;
    for (; m + 4 <= rows; m += 4) dot4(w + m * n, n, x, n, out + m);
    for (; m < rows; ++m) out[m] = dot(w + m * n, x, n);
}

// 1-D convolution: X [N, C, L], W [M, C / group, K], B [M].
Tensor conv1d(const Tensor& x, const Tensor& w, const Tensor* b, const ConvShape& shape) {
    if (x.shape.size() != 3 || w.shape.size() != 3) fail("a convolution that is not 1-D");
    const int64_t batches = x.shape[0], channels = x.shape[1], len = x.shape[2];
    const int64_t outs = w.shape[0], per_group = w.shape[1], kernel = w.shape[2];
    const int64_t group = shape.group, stride = shape.stride, dilation = shape.dilation;
    const int64_t pad0 = shape.pad_before, pad1 = shape.pad_after;
    if (channels != per_group * group) fail("a convolution whose channels do not match");
    // The taps span dilation * (kernel - 1) + 1 samples, and the division drops a last step that
    // would not fit. Length 10, padding 1 on both sides, kernel 3 and stride 2 give (10 + 2 - 2 -
    // 1) / 2 + 1 = 5.
    const int64_t out_len = (len + pad0 + pad1 - dilation * (kernel - 1) - 1) / stride + 1;
    const int64_t outs_per_group = outs / group;
    Tensor r = Tensor::floats({batches, outs, out_len},
                              std::vector<float>(static_cast<size_t>(batches * outs * out_len)));
    if (per_group == 1 && group > 1) {
        // One input channel per group (a depthwise convolution): its taps are few, so each output
        // value is summed where it stands.
        for (int64_t nb = 0; nb < batches; ++nb) {
            for (int64_t m = 0; m < outs; ++m) {
                // With one channel per group, the group number is also the input channel. Four
                // channels and eight outputs make two outputs per group, so output 5 reads channel
                // 2.
                const float* in =
                    &x.f[static_cast<size_t>((nb * channels + m / outs_per_group) * len)];
                const float* wm = &w.f[static_cast<size_t>(m * kernel)];
                float* out = &r.f[static_cast<size_t>((nb * outs + m) * out_len)];
                const float bias = b ? b->f[static_cast<size_t>(m)] : 0.0f;
                for (int64_t t = 0; t < out_len; ++t) {
                    const int64_t start = t * stride - pad0;
                    float sum = bias;
                    for (int64_t k = 0; k < kernel; ++k) {
                        const int64_t at = start + k * dilation;
                        // Taps that fall in the padding are skipped, which equals adding zero;
                        // start is negative while the kernel still hangs over the front.
                        if (at >= 0 && at < len) sum += wm[k] * in[at];
                    }
                    out[t] = sum;
                }
            }
        }
        return r;
    }
    // Each output step's taps of a group are first laid out in a row like the weights', so that
    // every output value is one contiguous dot product; each weight row then meets the rows of
    // four steps at a time, so that a large kernel is read once per four steps.
    const int64_t taps = per_group * kernel;
    // One matrix of out_len rows, filled anew for each group and batch. Every entry is written
    // each time, padding included, so nothing is left over from the group before.
    std::vector<float> rows(static_cast<size_t>(out_len * taps));
    for (int64_t nb = 0; nb < batches; ++nb) {
        for (int64_t g = 0; g < group; ++g) {
            for (int64_t t = 0; t < out_len; ++t) {
                const int64_t start = t * stride - pad0;
                float* row = &rows[static_cast<size_t>(t * taps)];
                for (int64_t c = 0; c < per_group; ++c) {
                    const float* in =
                        &x.f[static_cast<size_t>((nb * channels + g * per_group + c) * len)];
                    for (int64_t k = 0; k < kernel; ++k) {
                        const int64_t at = start + k * dilation;
                        row[c * kernel + k] = at >= 0 && at < len ? in[at] : 0.0f;
                    }
                }
            }
            for (int64_t m = g * outs_per_group; m < (g + 1) * outs_per_group; ++m) {
                float* out = &r.f[static_cast<size_t>((nb * outs + m) * out_len)];
                // The roles are swapped here: the laid-out input is the matrix and the weights of
                // output m are the vector. One call therefore fills the output channel for all
                // time steps, which lie side by side in out.
                mat_vec(rows.data(), out_len, &w.f[static_cast<size_t>(m * taps)], taps, out);
                // The bias comes afterwards because mat_vec overwrites out.
                if (b) {
                    for (int64_t t = 0; t < out_len; ++t) out[t] += b->f[static_cast<size_t>(m)];
                }
            }
        }
    }
    return r;
}

// Recognises weights whose first n / 2 + 1 rows are a window times cosines and whose remaining
// rows are the same window times negative sines, one pair of rows per frequency. Anything else
// gives nothing, and such weights have to go through conv1d.
std::optional<FourierKernel> fourier_kernel(const Tensor& w) {
    if (w.integer || w.shape.size() != 3 || w.shape[1] != 1) return std::nullopt;
    const int64_t n = w.shape[2];
    // n & (n - 1) is zero for powers of two, which the repeated halving of the transform needs.
    // For n = 8 there are 5 bins, so 10 rows are expected.
    if (n < 4 || (n & (n - 1)) != 0 || w.shape[0] != 2 * (n / 2 + 1)) return std::nullopt;
    FourierKernel f;
    f.n = n;
    f.window.assign(w.f.begin(), w.f.begin() + n);  // row 0: cos(0) = 1
    float largest = 0.0f;
    for (const float v : w.f) largest = std::max(largest, std::abs(v));
    const int64_t bins = n / 2 + 1;
    // The tolerance scales with the largest weight, so a window of any height is judged alike.
    const double limit = 1e-6 * largest;
    for (int64_t m = 0; m < bins; ++m) {
        for (int64_t k = 0; k < n; ++k) {
            // The product is reduced to within one turn before it becomes an angle, which keeps
            // sine and cosine accurate for high bins.
            const double angle = 2.0 * M_PI * static_cast<double>((m * k) % n) / n;
            const double win = f.window[static_cast<size_t>(k)];
            if (std::abs(w.f[static_cast<size_t>(m * n + k)] - win * std::cos(angle)) > limit ||
                std::abs(w.f[static_cast<size_t>((bins + m) * n + k)] + win * std::sin(angle)) >
                    limit)
                return std::nullopt;
        }
    }
    // Half a turn is enough, as fourier_conv1d looks up no index of n / 2 or above. The sines are
    // stored negated, for the forward transform e^(-i angle).
    for (int64_t j = 0; j < n / 2; ++j) {
        const double angle = 2.0 * M_PI * static_cast<double>(j) / n;
        f.cos_table.push_back(static_cast<float>(std::cos(angle)));
        f.sin_table.push_back(static_cast<float>(-std::sin(angle)));
    }
    // The transform of n real values is that of n / 2 complex ones (the even values as the real
    // parts, the odd as the imaginary), split in two afterwards.
    const int64_t half = n / 2;
    int bits = 0;
    while ((int64_t{1} << bits) < half) ++bits;
    // Each position with its bits in reverse order. For n = 16, half is 8 and bits is 3, so 1
    // (001) maps to 4 (100) and 3 (011) to 6 (110).
    for (int64_t k = 0; k < half; ++k) {
        int32_t r = 0;
        for (int b = 0; b < bits; ++b)
            if (k & (int64_t{1} << b)) r |= 1 << (bits - 1 - b);
        f.reversed.push_back(r);
    }
    return f;
}

// Gives what conv1d would give with the weights the kernel was made from, up to rounding, in the
// same layout: the cosine rows first, then the sine rows.
Tensor fourier_conv1d(const Tensor& x, const FourierKernel& f, const Tensor* b,
                      const ConvShape& shape) {
    if (x.shape.size() != 3 || x.shape[1] != 1) fail("a transform of more than one channel");
    const int64_t batches = x.shape[0], len = x.shape[2], n = f.n, bins = n / 2 + 1;
    const int64_t half = n / 2;
    const int64_t stride = shape.stride, pad0 = shape.pad_before, pad1 = shape.pad_after;
    if (shape.group != 1 || shape.dilation != 1) fail("a transform with groups or dilation");
    const int64_t out_len = (len + pad0 + pad1 - n) / stride + 1;
    Tensor r =
        Tensor::floats({batches, 2 * bins, out_len},
                       std::vector<float>(static_cast<size_t>(batches * 2 * bins * out_len)));
    // Shared by all frames. The bit-reversed order is a permutation, so each frame overwrites
    // every entry.
    std::vector<float> re(static_cast<size_t>(half)), im(static_cast<size_t>(half));
    const auto sample = [&](const float* in, int64_t at, int64_t k) {
        return at >= 0 && at < len ? in[at] * f.window[static_cast<size_t>(k)] : 0.0f;
    };
    for (int64_t nb = 0; nb < batches; ++nb) {
        const float* in = &x.f[static_cast<size_t>(nb * len)];
        float* out = &r.f[static_cast<size_t>(nb * 2 * bins * out_len)];
        for (int64_t t = 0; t < out_len; ++t) {
            // The windowed frame as n / 2 complex values in bit-reversed order, then the
            // butterflies (their turns are every second one of the n-point table).
            const int64_t start = t * stride - pad0;
            for (int64_t k = 0; k < half; ++k) {
                const size_t to = static_cast<size_t>(f.reversed[static_cast<size_t>(k)]);
                re[to] = sample(in, start + 2 * k, 2 * k);
                im[to] = sample(in, start + 2 * k + 1, 2 * k + 1);
            }
            // Each round joins transforms of length span into ones twice as long, until one of
            // length half remains. For n = 16, span 2 has step 4, so its turns are table entries 0
            // and 4, that is 0 and 90 degrees. j * step stays below n / 2, inside the tables.
            for (int64_t span = 1; span < half; span *= 2) {
                const int64_t step = n / (2 * span);
                for (int64_t s0 = 0; s0 < half; s0 += 2 * span) {
                    for (int64_t j = 0; j < span; ++j) {
                        const float wr = f.cos_table[static_cast<size_t>(j * step)];
                        const float wi = f.sin_table[static_cast<size_t>(j * step)];
                        const size_t a = static_cast<size_t>(s0 + j);
                        const size_t c = a + static_cast<size_t>(span);
                        const float tr = re[c] * wr - im[c] * wi;
                        const float ti = re[c] * wi + im[c] * wr;
                        // The difference is stored first because it needs the old value at a,
                        // which the lines after it change.
                        re[c] = re[a] - tr;
                        im[c] = im[a] - ti;
                        re[a] += tr;
                        im[a] += ti;
                    }
                }
            }
            // Bin m from the even and odd values' transforms: E + e^(-2 pi i m / n) O.
            for (int64_t m = 0; m < bins; ++m) {
                // q is the mirror bin of p. Bins 0 and half both use p = q = 0 and differ only in
                // the sign of the turn.
                const size_t p = static_cast<size_t>(m % half);
                const size_t q = static_cast<size_t>((half - m % half) % half);
                // A real sequence has a transform whose mirror bins are conjugates. Half the sum
                // of bin p and the conjugate of bin q is therefore the even values' part, and half
                // their difference, divided by i, is the odd values' part.
                const float er = 0.5f * (re[p] + re[q]), ei = 0.5f * (im[p] - im[q]);
                const float orr = 0.5f * (im[p] + im[q]), oi = -0.5f * (re[p] - re[q]);
                // The tables end before m = half, where the angle is half a turn: cosine -1 and
                // sine 0.
                const float wr = m < half ? f.cos_table[static_cast<size_t>(m)] : -1.0f;
                const float wi = m < half ? f.sin_table[static_cast<size_t>(m)] : 0.0f;
                out[m * out_len + t] = er + wr * orr - wi * oi;
                out[(bins + m) * out_len + t] = ei + wr * oi + wi * orr;
            }
        }
        if (b) {
            for (int64_t m = 0; m < 2 * bins; ++m)
                for (int64_t t = 0; t < out_len; ++t)
                    out[m * out_len + t] += b->f[static_cast<size_t>(m)];
        }
    }
    return r;
}

float sigmoid(float v) {
    return 1.0f / (1.0f + std::exp(-v));
}

// A forward LSTM (gates in ONNX's order: input, output, forget, cell), batch-major state.
std::vector<Tensor> lstm(const Tensor& x, const Tensor& w, const Tensor& rw, const Tensor* b,
                         const Tensor* h0, const Tensor* c0, int64_t hidden) {
    const int64_t steps = x.shape[0], batch = x.shape[1], inputs = x.shape[2];
    if (w.shape[0] != 1) fail("an LSTM that is not one-directional");
    const size_t state = static_cast<size_t>(batch * hidden);
    // The output of every step, then the last hidden state, then the last cell state. h and c
    // refer into this vector and serve as the running state, so it must not grow while they are in
    // use.
    std::vector<Tensor> out = {Tensor::floats({steps, 1, batch, hidden}, {}),
                               Tensor::floats({1, batch, hidden}, {}),
                               Tensor::floats({1, batch, hidden}, {})};
    std::vector<float>& h = out[1].f;
    std::vector<float>& c = out[2].f;
    // A given start state is used when its size fits batch * hidden. Otherwise the resize below
    // fills the state with zeros.
    if (h0 && h0->f.size() == state) h = h0->f;
    if (c0 && c0->f.size() == state) c = c0->f;
    h.resize(state);
    c.resize(state);
    const float* bias = b ? b->f.data() : nullptr;
    std::vector<float>& y = out[0].f;
    y.reserve(static_cast<size_t>(steps) * state);
    // Two halves of 4 * hidden values each: what the input adds to the four gates, and what the
    // previous hidden state adds.
    std::vector<float> from_x(static_cast<size_t>(8 * hidden));
    float* from_h = from_x.data() + 4 * hidden;
    for (int64_t t = 0; t < steps; ++t) {
        for (int64_t nb = 0; nb < batch; ++nb) {
            const float* xt = &x.f[static_cast<size_t>((t * batch + nb) * inputs)];
            float* ht = &h[static_cast<size_t>(nb * hidden)];
            float* ct = &c[static_cast<size_t>(nb * hidden)];
            mat_vec(w.f.data(), 4 * hidden, xt, inputs, from_x.data());
            mat_vec(rw.f.data(), 4 * hidden, ht, hidden, from_h);
            float* gates = from_x.data();
            for (int64_t g = 0; g < 4 * hidden; ++g) {
                // The bias holds 8 * hidden values, one set for the input weights followed by one
                // for the recurrent weights; both are added to the same gate.
                gates[g] += from_h[g] + (bias ? bias[g] + bias[4 * hidden + g] : 0.0f);
            }
            // The first three gates become factors between 0 and 1. The fourth block is the
            // candidate for the cell and takes tanh instead.
            sigmoid_all(gates, 3 * hidden);
            tanh_all(gates + 3 * hidden, hidden);
            const float* i = gates;
            const float* o = gates + hidden;
            const float* f = gates + 2 * hidden;
            const float* g = gates + 3 * hidden;
            for (int64_t k = 0; k < hidden; ++k) {
                ct[k] = f[k] * ct[k] + i[k] * g[k];
                // The old hidden state may be overwritten here because from_h has already taken
                // what it needs from it. ht carries the new cell values through tanh_all and is
                // then scaled by the output gate.
                ht[k] = ct[k];
            }
            tanh_all(ht, hidden);
            for (int64_t k = 0; k < hidden; ++k) ht[k] *= o[k];
            // Appending after each batch entry gives the order step, batch, hidden that the shape
            // of the first output promises.
            y.insert(y.end(), ht, ht + hidden);
        }
    }
    return out;
}

namespace {

// The run [from, from + count) of `axis`, copied block by block.
Tensor take_run(const Tensor& in, size_t axis, int64_t from, int64_t count) {
    Tensor r;
    r.integer = in.integer;
    r.shape = in.shape;
    r.shape[axis] = count;
    int64_t outer = 1, inner = 1;
    for (size_t d = 0; d < axis; ++d) outer *= in.shape[d];
    for (size_t d = axis + 1; d < in.shape.size(); ++d) inner *= in.shape[d];
    const int64_t len = in.shape[axis];
    const auto pick = [&](const auto& src, auto& to) {
        to.resize(static_cast<size_t>(outer * count * inner));
        auto out = to.begin();
        for (int64_t o = 0; o < outer; ++o) {
            // For shape {2, 5, 3}, axis 1, from 1 and count 2, each outer row of 15 values is
            // entered at offset 3 and 6 values are copied.
            const auto row = src.begin() + (o * len + from) * inner;
            out = std::copy(row, row + count * inner, out);
        }
    };
    if (in.integer) pick(in.i, r.i);
    if (!in.integer) pick(in.f, r.f);
    return r;
}

}  // namespace

// The axes are cut one after another, each cut working on the result of the one before. Without
// axes, entry k applies to axis k; without steps, every step is 1.
Tensor slice(Tensor r, const std::vector<int64_t>& starts, const std::vector<int64_t>& ends,
             const std::vector<int64_t>& axes, const std::vector<int64_t>& steps) {
    for (size_t k = 0; k < starts.size(); ++k) {
        const int64_t given = axes.empty() ? static_cast<int64_t>(k) : axes[k];
        const size_t axis = static_cast<size_t>(axis_of(given, r.shape.size()));
        const int64_t len = r.shape[axis], step = steps.empty() ? 1 : steps[k];
        // Negative positions count from the end, then the result is held within the limits. On an
        // axis of length 10, -3 becomes 7 and a huge end becomes 10, so an oversized end means up
        // to the end.
        auto place = [&](int64_t v, int64_t lo, int64_t hi) {
            if (v < 0) v += len;
            return std::clamp(v, lo, hi);
        };
        if (step == 1) {
            const int64_t from = place(starts[k], 0, len), to = place(ends[k], 0, len);
            const int64_t count = std::max<int64_t>(to - from, 0);
            // An untouched axis costs no copy.
            if (count != len) r = take_run(r, axis, from, count);
            continue;
        }
        std::vector<int64_t> index;
        if (step > 0) {
            for (int64_t v = place(starts[k], 0, len), e = place(ends[k], 0, len); v < e; v += step)
                index.push_back(v);
        } else {
            // Going backwards, the end is exclusive and may be -1, the place before the first
            // element, or element 0 could not be reached. With length 5, start -1, end -100 and
            // step -1, the bounds are 4 and -1, which picks 4, 3, 2, 1, 0.
            for (int64_t v = place(starts[k], -1, len - 1), e = place(ends[k], -1, len - 1); v > e;
                 v += step)
                index.push_back(v);
        }
        r = take(r, axis, index);
    }
    return r;
}

// pads holds the amounts in front for all axes, then the amounts behind. Axes are padded in turn,
// so corners reflect values that are themselves reflected.
Tensor pad_reflect(const Tensor& in, const std::vector<int64_t>& pads) {
    const size_t rank = in.shape.size();
    Tensor r = in;
    for (size_t axis = 0; axis < rank; ++axis) {
        const int64_t before = pads[axis], after = pads[axis + rank], len = r.shape[axis];
        if (before == 0 && after == 0) continue;
        std::vector<int64_t> index;
        index.reserve(static_cast<size_t>(len + before + after));
        for (int64_t k = -before; k < len + after; ++k) {
            // The edge value itself is not repeated. With length 4 and padding 2 on both sides the
            // indices are 2, 1, 0, 1, 2, 3, 2, 1. Padding must be shorter than the axis, since
            // each end is folded back only once.
            int64_t at = k < 0 ? -k : k;
            if (at >= len) at = 2 * (len - 1) - at;
            index.push_back(at);
        }
        r = take(r, axis, index);
    }
    return r;
}

Tensor reduce_mean(const Tensor& in, const std::vector<int64_t>& axes, bool keep) {
    const size_t rank = in.shape.size();
    // No axes means that all of them are reduced.
    std::vector<bool> reduced(rank, axes.empty());
    for (const int64_t a : axes) reduced[static_cast<size_t>(axis_of(a, rank))] = true;
    std::vector<int64_t> out_shape, kept_shape(rank);
    for (size_t d = 0; d < rank; ++d) {
        kept_shape[d] = reduced[d] ? 1 : in.shape[d];
        if (keep || !reduced[d]) out_shape.push_back(kept_shape[d]);
    }
    const auto sk = strides_of(kept_shape);
    Tensor r = Tensor::floats(out_shape, {});
    r.f.assign(r.size(), 0.0f);
    // How many inputs share one output. The lower limit of 1 avoids a division by zero when the
    // output is empty.
    const float count =
        static_cast<float>(in.size()) / static_cast<float>(std::max<size_t>(r.size(), 1));
    // The last axes reduced, the rest kept: each output is the mean of a run of the input.
    size_t first = rank;
    while (first > 0 && reduced[first - 1]) --first;
    if (std::find(reduced.begin(), reduced.begin() + static_cast<std::ptrdiff_t>(first), true) ==
        reduced.begin() + static_cast<std::ptrdiff_t>(first)) {
        const size_t run = static_cast<size_t>(count);
        for (size_t k = 0; k < r.f.size(); ++k) {
            float sum = 0.0f;
            for (size_t j = 0; j < run; ++j) sum += in.f[k * run + j];
            r.f[k] = sum / count;
        }
        return r;
    }
    // The input in order, its place in the output counted along like an odometer.
    std::vector<int64_t> at(rank, 0);
    int64_t to = 0;
    for (size_t k = 0; k < in.size(); ++k) {
        r.f[static_cast<size_t>(to)] += in.f[k];
        for (size_t d = rank; d-- > 0;) {
            // Reduced axes do not move the output position, so their inputs add up in the same
            // place. For {2, 3} over axis 0, it runs 0, 1, 2, 0, 1, 2. When an axis wraps, its
            // whole advance is taken back before the next axis to the left moves on.
            const int64_t step = reduced[d] ? 0 : sk[d];
            to += step;
            if (++at[d] < in.shape[d]) break;
            at[d] = 0;
            to -= step * in.shape[d];
        }
    }
    for (float& v : r.f) v /= count;
    return r;
}

Tensor reshape(Tensor r, const std::vector<int64_t>& given) {
    const std::vector<int64_t> was = std::move(r.shape);
    const size_t size = r.integer ? r.i.size() : r.f.size();
    r.shape = given;
    int64_t known = 1, unknown = -1;
    for (size_t d = 0; d < r.shape.size(); ++d) {
        // A 0 keeps the old dimension at that position, and -1 is worked out from the values left
        // over: {2, 3, 4} reshaped to {0, -1} becomes {2, 12}.
        if (r.shape[d] == 0 && d < was.size()) r.shape[d] = was[d];
        if (r.shape[d] == -1) {
            unknown = static_cast<int64_t>(d);
        } else {
            known *= r.shape[d];
        }
    }
    if (unknown >= 0 && known != 0)
        r.shape[static_cast<size_t>(unknown)] = static_cast<int64_t>(size) / known;
    // Also catches a -1 that does not divide evenly: 10 values into {3, -1} give {3, 3}, which
    // holds 9.
    if (r.size() != size) fail("a reshape that changes the size");
    return r;
}

Tensor with_axes(Tensor r, std::vector<int64_t> axes, bool insert) {
    if (insert) {
        // Inserted axes are counted in the result, so negative ones are resolved against the final
        // rank. Sorting them makes each land where it belongs: {3, 4} with axes {0, 3} becomes {1,
        // 3, 4}, then {1, 3, 4, 1}.
        const size_t rank = r.shape.size() + axes.size();
        for (int64_t& a : axes) a = axis_of(a, rank);
        std::sort(axes.begin(), axes.end());
        for (const int64_t a : axes) r.shape.insert(r.shape.begin() + a, 1);
        return r;
    }
    const size_t rank = r.shape.size();
    std::vector<int64_t> shape;
    for (size_t d = 0; d < rank; ++d) {
        const bool named = std::any_of(axes.begin(), axes.end(), [&](int64_t a) {
            return static_cast<size_t>(axis_of(a, rank)) == d;
        });
        // Without named axes, every dimension of 1 goes. Named axes must have length 1, or the
        // shape would no longer match the number of values, which stay untouched here.
        if ((axes.empty() && r.shape[d] == 1) || named) continue;
        shape.push_back(r.shape[d]);
    }
    r.shape = shape;
    return r;
}

}  // namespace ops
}  // namespace brelvik::analysis

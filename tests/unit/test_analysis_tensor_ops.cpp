// The voice network's arithmetic on shapes the network itself does not have: odd lengths that
// leave lanes over, padding, strides and saturating gates, each against the operation's
// definition written out plainly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "analysis/tensor_ops.h"

using namespace brelvik::analysis;
using namespace brelvik::analysis::ops;

namespace {

// The seed fixes the values, so a failing case comes back the same on the next run. Callers give
// each tensor a seed of its own, otherwise inputs and weights would start with the same numbers.
// Values lie between -scale and scale.
std::vector<float> noise(size_t n, unsigned seed, float scale = 1.0f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-scale, scale);
    std::vector<float> v(n);
    for (float& x : v) x = d(rng);
    return v;
}

TEST(TensorOps, a_convolution_per_channel_is_that_of_each_channel_alone) {
    // Three channels, kernel 5, stride 2, uneven padding: each channel of the grouped
    // convolution must equal an ungrouped convolution of that channel with its own kernel.
    const int64_t channels = 3, len = 11, kernel = 5;
    const Tensor x = Tensor::floats({1, channels, len}, noise(channels * len, 1));
    const Tensor w = Tensor::floats({channels, 1, kernel}, noise(channels * kernel, 2));
    const Tensor b = Tensor::floats({channels}, {0.5f, -0.25f, 2.0f});
    ConvShape shape;
    shape.group = channels;
    shape.stride = 2;
    shape.pad_before = 2;
    shape.pad_after = 1;
    const Tensor all = conv1d(x, w, &b, shape);
    // The padded length is 11 + 2 + 1 = 14, so the kernel starts at 0, 2, 4, 6 and 8: (14 - 5) / 2
    // + 1 = 5 steps. The integer division drops the last padded position, which no start reaches.
    const int64_t steps = (len + 2 + 1 - kernel) / 2 + 1;
    ASSERT_EQ(all.shape, (std::vector<int64_t>{1, channels, steps}));
    // Stride and padding stay as they were, so the single-channel runs below differ from the
    // grouped one in the group count alone.
    shape.group = 1;
    for (int64_t c = 0; c < channels; ++c) {
        const Tensor xc =
            Tensor::floats({1, 1, len}, {x.f.begin() + c * len, x.f.begin() + (c + 1) * len});
        const Tensor wc = Tensor::floats(
            {1, 1, kernel}, {w.f.begin() + c * kernel, w.f.begin() + (c + 1) * kernel});
        const Tensor bc = Tensor::floats({1}, {b.f[c]});
        const Tensor one = conv1d(xc, wc, &bc, shape);
        // The grouped result holds one channel after another, each of steps values, so step 3 of
        // channel 2 is at 2 * 5 + 3 = 13.
        for (int64_t t = 0; t < steps; ++t)
            EXPECT_NEAR(all.f[c * steps + t], one.f[t], 1e-5) << "channel " << c << ", step " << t;
    }
}

TEST(TensorOps, an_lstm_cell_follows_its_definition_where_gates_saturate_and_where_they_do_not) {
    // Hidden size 13 leaves lanes over; weights from small to large put the gates anywhere from
    // near zero to far into saturation.
    for (const float scale : {0.05f, 1.0f, 8.0f}) {
        const int64_t hidden = 13, inputs = 7, steps = 3;
        const Tensor x = Tensor::floats({steps, 1, inputs}, noise(steps * inputs, 3));
        const Tensor w =
            Tensor::floats({1, 4 * hidden, inputs}, noise(4 * hidden * inputs, 4, scale));
        const Tensor r =
            Tensor::floats({1, 4 * hidden, hidden}, noise(4 * hidden * hidden, 5, scale));
        const Tensor b = Tensor::floats({1, 8 * hidden}, noise(8 * hidden, 6, scale));
        // The reference below starts with h and c at zero, so this call, given null in two places,
        // must start there too. The result holds h for every step, then the last h, then the last
        // c.
        const std::vector<Tensor> got = lstm(x, w, r, &b, nullptr, nullptr, hidden);
        std::vector<double> h(hidden, 0.0), c(hidden, 0.0);
        const auto sig = [](double v) { return 1.0 / (1.0 + std::exp(-v)); };
        for (int64_t t = 0; t < steps; ++t) {
            // All gate sums of a step are taken before h changes, because every row reads the
            // whole of the previous h. Updating h inside this loop would mix two steps.
            std::vector<double> gate(4 * hidden);
            for (int64_t g = 0; g < 4 * hidden; ++g) {
                // The bias comes in two halves of 4 * 13 = 52, one beside the input weights and
                // one beside the recurrent ones, and both are added. Row 14 takes b[14] and b[66].
                double sum = b.f[g] + b.f[4 * hidden + g];
                for (int64_t k = 0; k < inputs; ++k)
                    sum += w.f[g * inputs + k] * x.f[t * inputs + k];
                for (int64_t k = 0; k < hidden; ++k) sum += r.f[g * hidden + k] * h[k];
                gate[g] = sum;
            }
            // The 52 sums lie in four blocks of 13: input gate 0-12, output gate 13-25, forget
            // gate 26-38 and the cell's candidate 39-51. The new c must come before h, which is
            // taken from it.
            for (int64_t k = 0; k < hidden; ++k) {
                c[k] = sig(gate[2 * hidden + k]) * c[k] +
                       sig(gate[k]) * std::tanh(gate[3 * hidden + k]);
                h[k] = sig(gate[hidden + k]) * std::tanh(c[k]);
                EXPECT_NEAR(got[0].f[t * hidden + k], h[k], 2e-6)
                    << "scale " << scale << ", step " << t;
            }
        }
        // c can grow by up to 1 a step, so to 3 here, while h stays between -1 and 1. The
        // tolerance for c is ten times as wide.
        for (int64_t k = 0; k < hidden; ++k) {
            EXPECT_NEAR(got[1].f[k], h[k], 2e-6);
            EXPECT_NEAR(got[2].f[k], c[k], 2e-5);
        }
    }
}

TEST(TensorOps, a_mean_is_the_same_over_any_axes) {
    const Tensor x = Tensor::floats({2, 3, 4}, noise(24, 7));
    struct Case {
        std::vector<int64_t> axes;
        std::vector<int64_t> shape;  // kept as size 1
    };
    // An empty axis list averages over everything, and -1 means the last axis, so the first and
    // the last case expect the same shape.
    for (const Case& k : {Case{{2}, {2, 3, 1}}, Case{{1, 2}, {2, 1, 1}}, Case{{1}, {2, 1, 4}},
                          Case{{0}, {1, 3, 4}}, Case{{}, {1, 1, 1}}, Case{{-1}, {2, 3, 1}}}) {
        const Tensor got = reduce_mean(x, k.axes, true);
        ASSERT_EQ(got.shape, k.shape);
        for (int64_t a = 0; a < k.shape[0]; ++a) {
            for (int64_t b = 0; b < k.shape[1]; ++b) {
                for (int64_t c = 0; c < k.shape[2]; ++c) {
                    double sum = 0.0;
                    int n = 0;
                    for (int64_t i = 0; i < 2; ++i)
                        for (int64_t j = 0; j < 3; ++j)
                            for (int64_t l = 0; l < 4; ++l) {
                                // x has no axis of size 1, so a 1 in the kept shape marks an
                                // averaged axis, along which every index counts. With axes {1}, a
                                // = 1 and c = 2 gather x.f at 14, 18 and 22, and n ends at 3.
                                if ((k.shape[0] > 1 && i != a) || (k.shape[1] > 1 && j != b) ||
                                    (k.shape[2] > 1 && l != c))
                                    continue;
                                sum += x.f[(i * 3 + j) * 4 + l];
                                ++n;
                            }
                    EXPECT_NEAR(got.f[(a * k.shape[1] + b) * k.shape[2] + c], sum / n, 1e-6)
                        << "kept shape " << k.shape[0] << "x" << k.shape[1] << "x" << k.shape[2];
                }
            }
        }
        // Dropping the averaged axes changes the shape alone; the values and their order must
        // stay.
        EXPECT_EQ(reduce_mean(x, k.axes, false).f, got.f);
    }
}

TEST(TensorOps, a_windowed_fourier_basis_is_found_and_transformed_as_the_convolution_would) {
    // A short-time transform of 16 points with a window of its own, hop 4, padded at both ends.
    const int64_t n = 16, bins = n / 2 + 1;
    const std::vector<float> window = noise(n, 8);
    std::vector<float> basis(static_cast<size_t>(2 * bins * n));
    for (int64_t m = 0; m < bins; ++m) {
        for (int64_t k = 0; k < n; ++k) {
            const double angle = 2.0 * M_PI * static_cast<double>(m * k) / n;
            basis[m * n + k] = static_cast<float>(window[k] * std::cos(angle));
            // The minus sign makes this half the imaginary part of the forward transform, exp(-i *
            // angle).
            basis[(bins + m) * n + k] = static_cast<float>(-window[k] * std::sin(angle));
        }
    }
    const Tensor w = Tensor::floats({2 * bins, 1, n}, basis);
    // Two signals of 41 samples, each 57 long once padded, give (57 - 16) / 4 + 1 = 11 steps and
    // leave one padded position over at the end.
    const Tensor x = Tensor::floats({2, 1, 41}, noise(82, 9));
    ConvShape shape;
    shape.stride = 4;
    shape.pad_before = 8;
    shape.pad_after = 8;
    const std::optional<FourierKernel> f = fourier_kernel(w);
    // This has to stop the test before *f below, since dereferencing an empty optional is
    // undefined.
    ASSERT_TRUE(f.has_value());
    const Tensor fast = fourier_conv1d(x, *f, nullptr, shape);
    const Tensor plain = conv1d(x, w, nullptr, shape);
    ASSERT_EQ(fast.shape, plain.shape);
    for (size_t k = 0; k < plain.f.size(); ++k) EXPECT_NEAR(fast.f[k], plain.f[k], 1e-5) << k;
    // One weight off by a thousandth of the largest, or another shape: not a Fourier basis.
    Tensor off = w;
    off.f[5 * n + 3] += 1e-3f;
    EXPECT_FALSE(fourier_kernel(off).has_value());
    // 18 * 2 * 8 is the same 288 values as 18 * 1 * 16, so nothing but the shape can lead to the
    // refusal.
    EXPECT_FALSE(fourier_kernel(Tensor::floats({2 * bins, 2, n / 2}, basis)).has_value());
}

TEST(TensorOps, a_slice_picks_what_its_definition_picks) {
    // X [2, 3, 5] with X[a, b, c] = 100a + 10b + c.
    std::vector<float> values;
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 3; ++b)
            for (int c = 0; c < 5; ++c) values.push_back(static_cast<float>(100 * a + 10 * b + c));
    const Tensor x = Tensor::floats({2, 3, 5}, values);
    // Empty axes or steps stand for the defaults: bound k then belongs to axis k, and the step is
    // one.
    struct Case {
        const char* name;
        std::vector<int64_t> starts, ends, axes, steps;
    };
    const Case cases[] = {
        {"the last axis, a run inside", {1}, {4}, {2}, {}},
        {"negative bounds count from the end", {-4}, {-1}, {-1}, {1}},
        {"bounds beyond the axis are clamped", {-99}, {99}, {1}, {}},
        {"a whole axis and a run of another", {0, 1}, {2, 3}, {0, 2}, {}},
        {"the first axes when none are named", {1, 0}, {2, 2}, {}, {}},
        {"an empty run", {3}, {1}, {2}, {}},
        {"every second value", {0}, {5}, {2}, {2}},
        {"backwards", {-1}, {-99}, {2}, {-2}},
        {"a run with a step of one beside a step of two", {1, 0}, {3, 5}, {1, 2}, {1, 2}},
    };
    for (const Case& c : cases) {
        // The definition: along each named axis, the indices start, start + step, ... before end.
        std::vector<std::vector<int64_t>> picked = {{0, 1}, {0, 1, 2}, {0, 1, 2, 3, 4}};
        for (size_t k = 0; k < c.starts.size(); ++k) {
            // Adding 3 before the remainder turns -1 into axis 2 and leaves 0 to 2 as they are.
            const int64_t axis = c.axes.empty() ? static_cast<int64_t>(k) : (c.axes[k] + 3) % 3;
            const int64_t len = x.shape[static_cast<size_t>(axis)];
            const int64_t step = c.steps.empty() ? 1 : c.steps[k];
            // A negative bound first counts from the end and is clamped afterwards: on the axis of
            // 3, -99 becomes -96 and then 0, while 99 becomes 3.
            auto place = [&](int64_t v, int64_t lo, int64_t hi) {
                return std::clamp(v < 0 ? v + len : v, lo, hi);
            };
            std::vector<int64_t> at;
            if (step > 0) {
                for (int64_t v = place(c.starts[k], 0, len); v < place(c.ends[k], 0, len);
                     v += step)
                    at.push_back(v);
            } else {
                // Going backwards, the end may be -1, one place before the first value; clamped to
                // 0 it would keep index 0 out of reach. Start -1 and end -99 become 4 and -1,
                // which with step -2 picks 4, 2 and 0.
                for (int64_t v = place(c.starts[k], -1, len - 1); v > place(c.ends[k], -1, len - 1);
                     v += step)
                    at.push_back(v);
            }
            picked[static_cast<size_t>(axis)] = at;
        }
        // For the empty run the list of axis 2 is empty, so no values are expected, yet the shape
        // must still be [2, 3, 0].
        std::vector<float> expected;
        for (const int64_t a : picked[0])
            for (const int64_t b : picked[1])
                for (const int64_t cc : picked[2])
                    expected.push_back(static_cast<float>(100 * a + 10 * b + cc));
        const Tensor r = slice(x, c.starts, c.ends, c.axes, c.steps);
        const std::vector<int64_t> shape = {static_cast<int64_t>(picked[0].size()),
                                            static_cast<int64_t>(picked[1].size()),
                                            static_cast<int64_t>(picked[2].size())};
        EXPECT_EQ(r.shape, shape) << c.name;
        EXPECT_EQ(r.f, expected) << c.name;
    }
}

}  // namespace

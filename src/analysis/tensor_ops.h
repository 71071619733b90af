// Tensors and the arithmetic of the voice network's operators, apart from how a graph names
// them: element-wise operations with broadcasting, shape operations, 1-D convolution, an LSTM.
// A tensor holds floats or whole numbers (booleans are whole numbers 0 and 1). Shapes that do not
// fit an operation end it with std::runtime_error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brelvik::analysis {

struct Tensor {
    std::vector<int64_t> shape;
    std::vector<float> f;
    std::vector<int64_t> i;
    bool integer = false;

    size_t size() const;
    static Tensor floats(std::vector<int64_t> shape, std::vector<float> values);
    static Tensor ints(std::vector<int64_t> shape, std::vector<int64_t> values);
};

namespace ops {

std::vector<int64_t> strides_of(const std::vector<int64_t>& shape);
// A negative axis counted from the end.
int64_t axis_of(int64_t axis, size_t rank);

// The shape a (op) b takes with numpy's broadcasting, and each side's shape widened to its rank;
// shapes that do not broadcast end it.
struct Broadcast {
    std::vector<int64_t> a, b, out;
};
Broadcast broadcast_shapes(const std::vector<int64_t>& a, const std::vector<int64_t>& b);

// a (op) b with numpy's broadcasting; whole numbers when both are (or `to_integer`).
template <class FloatOp, class IntOp>
Tensor broadcast(const Tensor& a, const Tensor& b, FloatOp ff, IntOp fi, bool to_integer = false) {
    const Broadcast shapes = broadcast_shapes(a.shape, b.shape);
    Tensor r;
    r.shape = shapes.out;
    const bool ints = a.integer && b.integer;
    r.integer = ints || to_integer;
    const size_t n = r.size();
    // The common case of floats: the same shape, or one side a single value.
    if (!a.integer && !b.integer && !to_integer && (a.f.size() == n || a.f.size() == 1) &&
        (b.f.size() == n || b.f.size() == 1)) {
        r.f.resize(n);
        const float* x = a.f.data();
        const float* y = b.f.data();
        float* o = r.f.data();
        if (a.f.size() == n && b.f.size() == n) {
            for (size_t k = 0; k < n; ++k) o[k] = ff(x[k], y[k]);
        } else if (a.f.size() == n) {
            for (size_t k = 0; k < n; ++k) o[k] = ff(x[k], y[0]);
        } else if (b.f.size() == n) {
            for (size_t k = 0; k < n; ++k) o[k] = ff(x[0], y[k]);
        } else {
            for (size_t k = 0; k < n; ++k) o[k] = ff(x[0], y[0]);
        }
        return r;
    }
    if (r.integer) r.i.resize(n);
    if (!r.integer) r.f.resize(n);
    const size_t rank = shapes.out.size();
    const auto ta = strides_of(shapes.a), tb = strides_of(shapes.b), to = strides_of(shapes.out);
    for (size_t k = 0; k < n; ++k) {
        int64_t rest = static_cast<int64_t>(k), ia = 0, ib = 0;
        for (size_t d = 0; d < rank; ++d) {
            const int64_t at = rest / to[d];
            rest %= to[d];
            if (shapes.a[d] != 1) ia += at * ta[d];
            if (shapes.b[d] != 1) ib += at * tb[d];
        }
        if (ints) {
            r.i[k] = fi(a.i[ia], b.i[ib]);
        } else {
            const float x = a.integer ? static_cast<float>(a.i[ia]) : a.f[ia];
            const float y = b.integer ? static_cast<float>(b.i[ib]) : b.f[ib];
            if (r.integer) {
                r.i[k] = static_cast<int64_t>(ff(x, y));
            } else {
                r.f[k] = ff(x, y);
            }
        }
    }
    return r;
}
float sigmoid(float v);
// max(v, 0) of n values in place.
void relu_all(float* v, int64_t n);
float dot(const float* a, const float* b, int64_t n);

// out[.., k, ..] = in[.., index[k], ..] along `axis`.
Tensor take(const Tensor& in, size_t axis, const std::vector<int64_t>& index);
Tensor concat(const std::vector<const Tensor*>& parts, int64_t axis);
Tensor transpose(const Tensor& in, const std::vector<int64_t>& perm);
// Slices as ONNX's Slice does (negative and out-of-range bounds clamped); empty `axes` means the
// first ones, empty `steps` steps of 1.
Tensor slice(Tensor in, const std::vector<int64_t>& starts, const std::vector<int64_t>& ends,
             const std::vector<int64_t>& axes, const std::vector<int64_t>& steps);
// Reflect padding: pads holds the counts before every axis, then after every axis.
Tensor pad_reflect(const Tensor& in, const std::vector<int64_t>& pads);
// The mean over `axes` (every axis when empty), keeping them as size 1 or dropping them.
Tensor reduce_mean(const Tensor& in, const std::vector<int64_t>& axes, bool keep);
// A new shape: 0 keeps the input's size on that axis, -1 takes what is left.
Tensor reshape(Tensor in, const std::vector<int64_t>& shape);
// Inserts size-1 axes (`insert`) or removes the named ones (or every size-1 axis when empty).
Tensor with_axes(Tensor in, std::vector<int64_t> axes, bool insert);

// 1-D convolution: X [N, C, L], W [M, C / group, K], B [M].
struct ConvShape {
    int64_t group = 1;
    int64_t stride = 1;
    int64_t pad_before = 0;
    int64_t pad_after = 0;
    int64_t dilation = 1;
};
Tensor conv1d(const Tensor& x, const Tensor& w, const Tensor* b, const ConvShape& shape);

// A convolution whose kernel is a windowed Fourier basis (a short-time Fourier transform written
// as a convolution): W [2 (N/2 + 1), 1, N] holding window[k] cos(2 pi m k / N) in its first half
// of rows and -window[k] sin(2 pi m k / N) in its second, N a power of two. Found, it is computed
// by a fast Fourier transform, with the same outputs as conv1d to float precision.
struct FourierKernel {
    int64_t n = 0;
    std::vector<float> window;
    std::vector<float> cos_table, sin_table;  // e^(-2 pi i j / n), j < n / 2
    std::vector<int32_t> reversed;            // the bit-reversed order of n / 2 places
};
// The kernel when W is such a basis (within a millionth of its largest weight), else nothing.
std::optional<FourierKernel> fourier_kernel(const Tensor& w);
Tensor fourier_conv1d(const Tensor& x, const FourierKernel& f, const Tensor* b,
                      const ConvShape& shape);

// A forward LSTM over X [steps, batch, inputs] (gates in ONNX's order: input, output, forget,
// cell); W [1, 4H, inputs], R [1, 4H, H], B [1, 8H]. Returns Y, Y_h and Y_c.
std::vector<Tensor> lstm(const Tensor& x, const Tensor& w, const Tensor& r, const Tensor* b,
                         const Tensor* h0, const Tensor* c0, int64_t hidden);

}  // namespace ops
}  // namespace brelvik::analysis

// Tensors and the arithmetic of the voice network's operators, apart from how a graph names
// them: element-wise operations with broadcasting, shape operations, 1-D convolution, an LSTM.
// A tensor holds floats or whole numbers (booleans are whole numbers 0 and 1). Shapes that do not
// fit an operation end it with std::runtime_error.
#pragma once

#include <cstdint>
#include <functional>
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

// a (op) b with numpy's broadcasting; whole numbers when both are (or `to_integer`).
Tensor broadcast(const Tensor& a, const Tensor& b, const std::function<float(float, float)>& ff,
                 const std::function<int64_t(int64_t, int64_t)>& fi, bool to_integer = false);
Tensor map_floats(const Tensor& a, float (*f)(float));
float sigmoid(float v);
float dot(const float* a, const float* b, int64_t n);

// out[.., k, ..] = in[.., index[k], ..] along `axis`.
Tensor take(const Tensor& in, size_t axis, const std::vector<int64_t>& index);
Tensor concat(const std::vector<const Tensor*>& parts, int64_t axis);
Tensor transpose(const Tensor& in, const std::vector<int64_t>& perm);
// Slices as ONNX's Slice does (negative and out-of-range bounds clamped); empty `axes` means the
// first ones, empty `steps` steps of 1.
Tensor slice(Tensor in, const std::vector<int64_t>& starts, const std::vector<int64_t>& ends,
             std::vector<int64_t> axes, std::vector<int64_t> steps);
// Reflect padding: pads holds the counts before every axis, then after every axis.
Tensor pad_reflect(const Tensor& in, const std::vector<int64_t>& pads);
// The mean over `axes` (every axis when empty), keeping them as size 1 or dropping them.
Tensor reduce_mean(const Tensor& in, const std::vector<int64_t>& axes, bool keep);
// A new shape: 0 keeps the input's size on that axis, -1 takes what is left.
Tensor reshape(const Tensor& in, const std::vector<int64_t>& shape);
// Inserts size-1 axes (`insert`) or removes the named ones (or every size-1 axis when empty).
Tensor with_axes(const Tensor& in, std::vector<int64_t> axes, bool insert);

// 1-D convolution: X [N, C, L], W [M, C / group, K], B [M].
struct ConvShape {
    int64_t group = 1;
    int64_t stride = 1;
    int64_t pad_before = 0;
    int64_t pad_after = 0;
    int64_t dilation = 1;
};
Tensor conv1d(const Tensor& x, const Tensor& w, const Tensor* b, const ConvShape& shape);

// A forward LSTM over X [steps, batch, inputs] (gates in ONNX's order: input, output, forget,
// cell); W [1, 4H, inputs], R [1, 4H, H], B [1, 8H]. Returns Y, Y_h and Y_c.
std::vector<Tensor> lstm(const Tensor& x, const Tensor& w, const Tensor& r, const Tensor* b,
                         const Tensor* h0, const Tensor* c0, int64_t hidden);

}  // namespace ops
}  // namespace brelvik::analysis

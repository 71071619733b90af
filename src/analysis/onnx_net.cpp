#include "onnx_net.h"

#include <onnx/onnx_pb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace brelvik::analysis {

size_t Tensor::size() const {
    return static_cast<size_t>(
        std::accumulate(shape.begin(), shape.end(), int64_t{1}, std::multiplies<int64_t>()));
}

Tensor Tensor::floats(std::vector<int64_t> shape, std::vector<float> values) {
    Tensor t;
    t.shape = std::move(shape);
    t.f = std::move(values);
    return t;
}

Tensor Tensor::ints(std::vector<int64_t> shape, std::vector<int64_t> values) {
    Tensor t;
    t.shape = std::move(shape);
    t.i = std::move(values);
    t.integer = true;
    return t;
}

namespace {

using Graph = onnx::GraphProto;
using Node = onnx::NodeProto;

[[noreturn]] void fail(const std::string& why) {
    throw std::runtime_error("voice model: " + why);
}

Tensor from_proto(const onnx::TensorProto& p) {
    std::vector<int64_t> shape(p.dims().begin(), p.dims().end());
    const size_t n = static_cast<size_t>(
        std::accumulate(shape.begin(), shape.end(), int64_t{1}, std::multiplies<int64_t>()));
    const std::string& raw = p.raw_data();
    switch (p.data_type()) {
        case onnx::TensorProto::FLOAT: {
            std::vector<float> v(p.float_data().begin(), p.float_data().end());
            if (!raw.empty()) {
                if (raw.size() != n * sizeof(float))
                    fail("a weight of the wrong size: " + p.name());
                v.resize(n);
                std::memcpy(v.data(), raw.data(), raw.size());
            }
            return Tensor::floats(std::move(shape), std::move(v));
        }
        case onnx::TensorProto::INT64:
        case onnx::TensorProto::INT32:
        case onnx::TensorProto::BOOL: {
            std::vector<int64_t> v(p.int64_data().begin(), p.int64_data().end());
            if (p.data_type() != onnx::TensorProto::INT64)
                v.assign(p.int32_data().begin(), p.int32_data().end());
            if (!raw.empty()) {
                const size_t width = p.data_type() == onnx::TensorProto::INT64   ? 8
                                     : p.data_type() == onnx::TensorProto::INT32 ? 4
                                                                                 : 1;
                if (raw.size() != n * width) fail("a constant of the wrong size: " + p.name());
                v.resize(n);
                for (size_t k = 0; k < n; ++k) {
                    int64_t x = 0;
                    if (width == 8) std::memcpy(&x, raw.data() + 8 * k, 8);
                    if (width == 4) {
                        int32_t y = 0;
                        std::memcpy(&y, raw.data() + 4 * k, 4);
                        x = y;
                    }
                    if (width == 1) x = raw[k] != 0;
                    v[k] = x;
                }
            }
            return Tensor::ints(std::move(shape), std::move(v));
        }
        default:
            fail("a tensor of an unsupported type: " + p.name());
    }
}

// Where the values of a graph's names are found: its own, then those of the graph around it.
struct Scope {
    const Scope* outer = nullptr;
    const std::map<std::string, Tensor>* weights = nullptr;
    std::map<std::string, Tensor> values;

    const Tensor& at(const std::string& name) const {
        for (const Scope* s = this; s; s = s->outer) {
            if (auto it = s->values.find(name); it != s->values.end()) return it->second;
            if (s->weights) {
                if (auto it = s->weights->find(name); it != s->weights->end()) return it->second;
            }
        }
        fail("no value named " + name);
    }
};

const onnx::AttributeProto* attribute(const Node& n, const std::string& name) {
    for (const auto& a : n.attribute())
        if (a.name() == name) return &a;
    return nullptr;
}

int64_t int_attr(const Node& n, const std::string& name, int64_t otherwise) {
    const auto* a = attribute(n, name);
    return a ? a->i() : otherwise;
}

std::vector<int64_t> ints_attr(const Node& n, const std::string& name) {
    const auto* a = attribute(n, name);
    if (!a) return {};
    return {a->ints().begin(), a->ints().end()};
}

std::vector<int64_t> strides_of(const std::vector<int64_t>& shape) {
    std::vector<int64_t> s(shape.size(), 1);
    for (size_t k = shape.size(); k-- > 1;) s[k - 1] = s[k] * shape[k];
    return s;
}

int64_t axis_of(int64_t axis, size_t rank) {
    return axis < 0 ? axis + static_cast<int64_t>(rank) : axis;
}

// Element-wise operation of two tensors with numpy's broadcasting.
Tensor broadcast(const Tensor& a, const Tensor& b, const std::function<float(float, float)>& ff,
                 const std::function<int64_t(int64_t, int64_t)>& fi, bool to_integer = false) {
    const size_t rank = std::max(a.shape.size(), b.shape.size());
    std::vector<int64_t> sa(rank, 1), sb(rank, 1), out(rank, 1);
    std::copy(a.shape.begin(), a.shape.end(), sa.begin() + (rank - a.shape.size()));
    std::copy(b.shape.begin(), b.shape.end(), sb.begin() + (rank - b.shape.size()));
    for (size_t k = 0; k < rank; ++k) {
        if (sa[k] != sb[k] && sa[k] != 1 && sb[k] != 1) fail("shapes that do not broadcast");
        out[k] = std::max(sa[k], sb[k]);
    }
    const auto ta = strides_of(sa), tb = strides_of(sb), to = strides_of(out);
    Tensor r;
    r.shape = out;
    const bool ints = a.integer && b.integer;
    r.integer = ints || to_integer;
    const size_t n = r.size();
    if (r.integer) r.i.resize(n);
    if (!r.integer) r.f.resize(n);
    // The common case of floats: the same shape, or one side a single value.
    if (!a.integer && !b.integer && !to_integer && (a.f.size() == n || a.f.size() == 1) &&
        (b.f.size() == n || b.f.size() == 1)) {
        const size_t da = a.f.size() == n ? 1 : 0, db = b.f.size() == n ? 1 : 0;
        for (size_t k = 0; k < n; ++k) r.f[k] = ff(a.f[k * da], b.f[k * db]);
        return r;
    }
    for (size_t k = 0; k < n; ++k) {
        int64_t rest = static_cast<int64_t>(k), ia = 0, ib = 0;
        for (size_t d = 0; d < rank; ++d) {
            const int64_t at = rest / to[d];
            rest %= to[d];
            if (sa[d] != 1) ia += at * ta[d];
            if (sb[d] != 1) ib += at * tb[d];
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

Tensor map_floats(const Tensor& a, float (*f)(float)) {
    Tensor r = Tensor::floats(a.shape, a.f);
    for (float& x : r.f) x = f(x);
    return r;
}

// Picks elements along one axis: out[.., k, ..] = in[.., index(k), ..].
Tensor take(const Tensor& in, size_t axis, const std::vector<int64_t>& index) {
    Tensor r;
    r.integer = in.integer;
    r.shape = in.shape;
    r.shape[axis] = static_cast<int64_t>(index.size());
    int64_t outer = 1, inner = 1;
    for (size_t d = 0; d < axis; ++d) outer *= in.shape[d];
    for (size_t d = axis + 1; d < in.shape.size(); ++d) inner *= in.shape[d];
    const int64_t len = in.shape[axis];
    for (int64_t o = 0; o < outer; ++o) {
        for (const int64_t k : index) {
            const int64_t from = (o * len + k) * inner;
            if (in.integer) {
                r.i.insert(r.i.end(), in.i.begin() + from, in.i.begin() + from + inner);
            } else {
                r.f.insert(r.f.end(), in.f.begin() + from, in.f.begin() + from + inner);
            }
        }
    }
    return r;
}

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
    for (int64_t o = 0; o < outer; ++o) {
        for (const Tensor* p : parts) {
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

// Sum of a[k] * b[k]: eight running sums, so that the compiler can keep them in vector registers.
float dot(const float* a, const float* b, int64_t n) {
    float acc[8] = {};
    int64_t k = 0;
    for (; k + 8 <= n; k += 8) {
        for (int j = 0; j < 8; ++j) acc[j] += a[k + j] * b[k + j];
    }
    float sum = ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
    for (; k < n; ++k) sum += a[k] * b[k];
    return sum;
}

// 1-D convolution: X [N, C, L], W [M, C / group, K], B [M].
Tensor conv(const Node& n, const Tensor& x, const Tensor& w, const Tensor* b) {
    if (x.shape.size() != 3 || w.shape.size() != 3) fail("a convolution that is not 1-D");
    const int64_t batches = x.shape[0], channels = x.shape[1], len = x.shape[2];
    const int64_t outs = w.shape[0], per_group = w.shape[1], kernel = w.shape[2];
    const int64_t group = int_attr(n, "group", 1);
    const auto strides = ints_attr(n, "strides");
    const auto pads = ints_attr(n, "pads");
    const auto dil = ints_attr(n, "dilations");
    const int64_t stride = strides.empty() ? 1 : strides[0];
    const int64_t pad0 = pads.empty() ? 0 : pads[0], pad1 = pads.size() > 1 ? pads[1] : 0;
    const int64_t dilation = dil.empty() ? 1 : dil[0];
    if (channels != per_group * group) fail("a convolution whose channels do not match");
    const int64_t out_len = (len + pad0 + pad1 - dilation * (kernel - 1) - 1) / stride + 1;
    const int64_t outs_per_group = outs / group;
    Tensor r = Tensor::floats({batches, outs, out_len},
                              std::vector<float>(static_cast<size_t>(batches * outs * out_len)));
    // Each output step's taps of a group are first laid out in a row like the weights', so that
    // every output value is one contiguous dot product.
    const int64_t taps = per_group * kernel;
    std::vector<float> row(static_cast<size_t>(taps));
    for (int64_t nb = 0; nb < batches; ++nb) {
        for (int64_t g = 0; g < group; ++g) {
            for (int64_t t = 0; t < out_len; ++t) {
                const int64_t start = t * stride - pad0;
                for (int64_t c = 0; c < per_group; ++c) {
                    const float* in =
                        &x.f[static_cast<size_t>((nb * channels + g * per_group + c) * len)];
                    for (int64_t k = 0; k < kernel; ++k) {
                        const int64_t at = start + k * dilation;
                        row[static_cast<size_t>(c * kernel + k)] =
                            at >= 0 && at < len ? in[at] : 0.0f;
                    }
                }
                for (int64_t m = g * outs_per_group; m < (g + 1) * outs_per_group; ++m) {
                    const float* wm = &w.f[static_cast<size_t>(m * taps)];
                    r.f[static_cast<size_t>((nb * outs + m) * out_len + t)] =
                        (b ? b->f[m] : 0.0f) + dot(wm, row.data(), taps);
                }
            }
        }
    }
    return r;
}

float sigmoid(float v) {
    return 1.0f / (1.0f + std::exp(-v));
}

// A forward LSTM (gates in ONNX's order: input, output, forget, cell), batch-major state.
std::vector<Tensor> lstm(const Node& n, const Scope& s) {
    const Tensor& x = s.at(n.input(0));
    const Tensor& w = s.at(n.input(1));
    const Tensor& rw = s.at(n.input(2));
    const int64_t hidden = int_attr(n, "hidden_size", 0);
    const int64_t steps = x.shape[0], batch = x.shape[1], inputs = x.shape[2];
    const bool has_b = n.input_size() > 3 && !n.input(3).empty();
    const bool has_h = n.input_size() > 5 && !n.input(5).empty();
    const bool has_c = n.input_size() > 6 && !n.input(6).empty();
    if (w.shape[0] != 1) fail("an LSTM that is not one-directional");
    std::vector<float> h(static_cast<size_t>(batch * hidden)), c(h.size());
    if (has_h) h = s.at(n.input(5)).f;
    if (has_c) c = s.at(n.input(6)).f;
    const float* bias = has_b ? s.at(n.input(3)).f.data() : nullptr;
    Tensor y = Tensor::floats({steps, 1, batch, hidden}, {});
    std::vector<float> gates(static_cast<size_t>(4 * hidden));
    for (int64_t t = 0; t < steps; ++t) {
        for (int64_t nb = 0; nb < batch; ++nb) {
            const float* xt = &x.f[static_cast<size_t>((t * batch + nb) * inputs)];
            float* ht = &h[static_cast<size_t>(nb * hidden)];
            float* ct = &c[static_cast<size_t>(nb * hidden)];
            for (int64_t g = 0; g < 4 * hidden; ++g) {
                const float sum = bias ? bias[g] + bias[4 * hidden + g] : 0.0f;
                gates[g] = sum + dot(&w.f[static_cast<size_t>(g * inputs)], xt, inputs) +
                           dot(&rw.f[static_cast<size_t>(g * hidden)], ht, hidden);
            }
            for (int64_t k = 0; k < hidden; ++k) {
                const float i = sigmoid(gates[k]);
                const float o = sigmoid(gates[hidden + k]);
                const float f = sigmoid(gates[2 * hidden + k]);
                const float g = std::tanh(gates[3 * hidden + k]);
                ct[k] = f * ct[k] + i * g;
                ht[k] = o * std::tanh(ct[k]);
            }
            y.f.insert(y.f.end(), ht, ht + hidden);
        }
    }
    return {y, Tensor::floats({1, batch, hidden}, h), Tensor::floats({1, batch, hidden}, c)};
}

Tensor slice(const Node& n, const Scope& s) {
    Tensor r = s.at(n.input(0));
    const std::vector<int64_t> starts = s.at(n.input(1)).i, ends = s.at(n.input(2)).i;
    std::vector<int64_t> axes(starts.size()), steps(starts.size(), 1);
    std::iota(axes.begin(), axes.end(), 0);
    if (n.input_size() > 3 && !n.input(3).empty()) axes = s.at(n.input(3)).i;
    if (n.input_size() > 4 && !n.input(4).empty()) steps = s.at(n.input(4)).i;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t axis = static_cast<size_t>(axis_of(axes[k], r.shape.size()));
        const int64_t len = r.shape[axis], step = steps[k];
        auto place = [&](int64_t v, int64_t lo, int64_t hi) {
            if (v < 0) v += len;
            return std::clamp(v, lo, hi);
        };
        std::vector<int64_t> index;
        if (step > 0) {
            for (int64_t v = place(starts[k], 0, len), e = place(ends[k], 0, len); v < e; v += step)
                index.push_back(v);
        } else {
            for (int64_t v = place(starts[k], -1, len - 1), e = place(ends[k], -1, len - 1); v > e;
                 v += step)
                index.push_back(v);
        }
        r = take(r, axis, index);
    }
    return r;
}

Tensor pad(const Node& n, const Scope& s) {
    const Tensor& in = s.at(n.input(0));
    const std::vector<int64_t> pads = s.at(n.input(1)).i;
    const auto* mode_attr = attribute(n, "mode");
    const std::string mode = mode_attr ? mode_attr->s() : "constant";
    const size_t rank = in.shape.size();
    Tensor r = in;
    for (size_t axis = 0; axis < rank; ++axis) {
        const int64_t before = pads[axis], after = pads[axis + rank], len = r.shape[axis];
        if (before == 0 && after == 0) continue;
        if (mode != "reflect") fail("padding other than reflect");
        std::vector<int64_t> index;
        for (int64_t k = -before; k < len + after; ++k) {
            int64_t at = k < 0 ? -k : k;
            if (at >= len) at = 2 * (len - 1) - at;
            index.push_back(at);
        }
        r = take(r, axis, index);
    }
    return r;
}

Tensor reduce_mean(const Node& n, const Tensor& in) {
    std::vector<int64_t> axes = ints_attr(n, "axes");
    const bool keep = int_attr(n, "keepdims", 1) != 0;
    const size_t rank = in.shape.size();
    std::vector<bool> reduced(rank, axes.empty());
    for (const int64_t a : axes) reduced[static_cast<size_t>(axis_of(a, rank))] = true;
    std::vector<int64_t> out_shape, kept_shape(rank);
    for (size_t d = 0; d < rank; ++d) {
        kept_shape[d] = reduced[d] ? 1 : in.shape[d];
        if (keep || !reduced[d]) out_shape.push_back(kept_shape[d]);
    }
    const auto si = strides_of(in.shape), sk = strides_of(kept_shape);
    Tensor r = Tensor::floats(out_shape, {});
    r.f.assign(r.size(), 0.0f);
    const float count =
        static_cast<float>(in.size()) / static_cast<float>(std::max<size_t>(r.size(), 1));
    for (size_t k = 0; k < in.size(); ++k) {
        int64_t rest = static_cast<int64_t>(k), to = 0;
        for (size_t d = 0; d < rank; ++d) {
            const int64_t at = rest / si[d];
            rest %= si[d];
            if (!reduced[d]) to += at * sk[d];
        }
        r.f[static_cast<size_t>(to)] += in.f[k];
    }
    for (float& v : r.f) v /= count;
    return r;
}

Tensor reshape(const Tensor& in, const std::vector<int64_t>& given) {
    Tensor r = in;
    r.shape = given;
    int64_t known = 1, unknown = -1;
    for (size_t d = 0; d < r.shape.size(); ++d) {
        if (r.shape[d] == 0) r.shape[d] = in.shape[d];
        if (r.shape[d] == -1) {
            unknown = static_cast<int64_t>(d);
        } else {
            known *= r.shape[d];
        }
    }
    if (unknown >= 0)
        r.shape[static_cast<size_t>(unknown)] = static_cast<int64_t>(in.size()) / known;
    if (r.size() != in.size()) fail("a reshape that changes the size");
    return r;
}

Tensor with_axes(const Tensor& in, std::vector<int64_t> axes, bool insert) {
    Tensor r = in;
    if (insert) {
        const size_t rank = in.shape.size() + axes.size();
        for (int64_t& a : axes) a = axis_of(a, rank);
        std::sort(axes.begin(), axes.end());
        for (const int64_t a : axes) r.shape.insert(r.shape.begin() + a, 1);
        return r;
    }
    const size_t rank = in.shape.size();
    std::vector<int64_t> shape;
    for (size_t d = 0; d < rank; ++d) {
        const bool named = std::any_of(axes.begin(), axes.end(), [&](int64_t a) {
            return static_cast<size_t>(axis_of(a, rank)) == d;
        });
        if ((axes.empty() && in.shape[d] == 1) || named) continue;
        shape.push_back(in.shape[d]);
    }
    r.shape = shape;
    return r;
}

enum class Op {
    Unknown,
    Add,
    Cast,
    Concat,
    ConstantOfShape,
    Conv,
    Equal,
    Gather,
    Identity,
    If,
    LSTM,
    Log,
    Mul,
    Neg,
    Pad,
    Pow,
    ReduceMean,
    Relu,
    Reshape,
    Shape,
    Sigmoid,
    Slice,
    Sqrt,
    Squeeze,
    Transpose,
    Unsqueeze
};

Op op_of(const std::string& name) {
    static const std::map<std::string, Op> ops = {
        {"Add", Op::Add},
        {"Cast", Op::Cast},
        {"Concat", Op::Concat},
        {"ConstantOfShape", Op::ConstantOfShape},
        {"Conv", Op::Conv},
        {"Equal", Op::Equal},
        {"Gather", Op::Gather},
        {"Identity", Op::Identity},
        {"If", Op::If},
        {"LSTM", Op::LSTM},
        {"Log", Op::Log},
        {"Mul", Op::Mul},
        {"Neg", Op::Neg},
        {"Pad", Op::Pad},
        {"Pow", Op::Pow},
        {"ReduceMean", Op::ReduceMean},
        {"Relu", Op::Relu},
        {"Reshape", Op::Reshape},
        {"Shape", Op::Shape},
        {"Sigmoid", Op::Sigmoid},
        {"Slice", Op::Slice},
        {"Sqrt", Op::Sqrt},
        {"Squeeze", Op::Squeeze},
        {"Transpose", Op::Transpose},
        {"Unsqueeze", Op::Unsqueeze},
    };
    const auto it = ops.find(name);
    return it == ops.end() ? Op::Unknown : it->second;
}

// A graph's weights and the operator of each of its nodes, read once.
struct GraphParts {
    std::map<std::string, Tensor> weights;
    std::vector<Op> ops;
};

class Evaluator {
  public:
    explicit Evaluator(const std::map<const Graph*, GraphParts>& parts) : m_parts(parts) {}

    void run(const Graph& g, Scope& s) const {
        const GraphParts& parts = m_parts.at(&g);
        s.weights = &parts.weights;
        for (int k = 0; k < g.node_size(); ++k) {
            const Node& n = g.node(k);
            std::vector<Tensor> out = eval(n, parts.ops[static_cast<size_t>(k)], s);
            for (int k = 0; k < n.output_size() && k < static_cast<int>(out.size()); ++k) {
                if (!n.output(k).empty()) s.values[n.output(k)] = std::move(out[k]);
            }
        }
    }

  private:
    std::vector<Tensor> eval(const Node& n, Op op, const Scope& s) const {
        auto in = [&](int k) -> const Tensor& { return s.at(n.input(k)); };
        auto optional = [&](int k) -> const Tensor* {
            return n.input_size() > k && !n.input(k).empty() ? &s.at(n.input(k)) : nullptr;
        };
        if (op == Op::Add)
            return {broadcast(in(0), in(1), std::plus<float>(), std::plus<int64_t>())};
        if (op == Op::Mul)
            return {broadcast(in(0), in(1), std::multiplies<float>(), std::multiplies<int64_t>())};
        if (op == Op::Pow)
            return {broadcast(
                in(0), in(1), [](float a, float b) { return b == 2.0f ? a * a : std::pow(a, b); },
                [](int64_t a, int64_t b) { return static_cast<int64_t>(std::pow(a, b)); })};
        if (op == Op::Equal)
            return {broadcast(
                in(0), in(1), [](float a, float b) { return a == b ? 1.0f : 0.0f; },
                [](int64_t a, int64_t b) { return int64_t{a == b}; }, true)};
        if (op == Op::Neg) {
            Tensor r = in(0);
            for (float& v : r.f) v = -v;
            for (int64_t& v : r.i) v = -v;
            return {r};
        }
        if (op == Op::Sqrt) return {map_floats(in(0), [](float v) { return std::sqrt(v); })};
        if (op == Op::Log) return {map_floats(in(0), [](float v) { return std::log(v); })};
        if (op == Op::Relu) return {map_floats(in(0), [](float v) { return v > 0.0f ? v : 0.0f; })};
        if (op == Op::Sigmoid) return {map_floats(in(0), sigmoid)};
        if (op == Op::Identity) return {in(0)};
        if (op == Op::Shape) {
            const Tensor& t = in(0);
            const int64_t rank = static_cast<int64_t>(t.shape.size());
            const int64_t start =
                std::clamp(axis_of(int_attr(n, "start", 0), t.shape.size()), int64_t{0}, rank);
            const int64_t end =
                std::clamp(axis_of(int_attr(n, "end", rank), t.shape.size()), int64_t{0}, rank);
            return {
                Tensor::ints({std::max<int64_t>(end - start, 0)},
                             {t.shape.begin() + start, t.shape.begin() + std::max(start, end)})};
        }
        if (op == Op::Gather) {
            const Tensor& data = in(0);
            const Tensor& index = in(1);
            const size_t axis =
                static_cast<size_t>(axis_of(int_attr(n, "axis", 0), data.shape.size()));
            std::vector<int64_t> at = index.i;
            for (int64_t& v : at)
                if (v < 0) v += data.shape[axis];
            Tensor r = take(data, axis, at);
            r.shape.erase(r.shape.begin() + static_cast<int64_t>(axis));
            r.shape.insert(r.shape.begin() + static_cast<int64_t>(axis), index.shape.begin(),
                           index.shape.end());
            return {r};
        }
        if (op == Op::Unsqueeze) return {with_axes(in(0), in(1).i, true)};
        if (op == Op::Squeeze) {
            const Tensor* axes = optional(1);
            return {with_axes(in(0), axes ? axes->i : std::vector<int64_t>{}, false)};
        }
        if (op == Op::Concat) {
            std::vector<const Tensor*> parts;
            for (int k = 0; k < n.input_size(); ++k) parts.push_back(&in(k));
            return {concat(parts, int_attr(n, "axis", 0))};
        }
        if (op == Op::Reshape) return {reshape(in(0), in(1).i)};
        if (op == Op::Transpose) return {transpose(in(0), ints_attr(n, "perm"))};
        if (op == Op::Cast) {
            const Tensor& t = in(0);
            const int64_t to = int_attr(n, "to", onnx::TensorProto::FLOAT);
            if (to == onnx::TensorProto::FLOAT) {
                if (!t.integer) return {t};
                return {Tensor::floats(t.shape, {t.i.begin(), t.i.end()})};
            }
            std::vector<int64_t> v = t.i;
            if (!t.integer) {
                for (float x : t.f) v.push_back(static_cast<int64_t>(x));
            }
            if (to == onnx::TensorProto::BOOL) {
                for (int64_t& x : v) x = x != 0;
            }
            return {Tensor::ints(t.shape, v)};
        }
        if (op == Op::ConstantOfShape) {
            const auto* value = attribute(n, "value");
            Tensor fill = value ? from_proto(value->t()) : Tensor::floats({1}, {0.0f});
            const std::vector<int64_t> shape = in(0).i;
            Tensor r;
            r.shape = shape;
            r.integer = fill.integer;
            if (fill.integer) r.i.assign(r.size(), fill.i.at(0));
            if (!fill.integer) r.f.assign(r.size(), fill.f.at(0));
            return {r};
        }
        if (op == Op::Conv) return {conv(n, in(0), in(1), optional(2))};
        if (op == Op::Slice) return {slice(n, s)};
        if (op == Op::Pad) return {pad(n, s)};
        if (op == Op::ReduceMean) return {reduce_mean(n, in(0))};
        if (op == Op::LSTM) return lstm(n, s);
        if (op == Op::If) {
            const Tensor& cond = in(0);
            const bool yes = cond.integer ? cond.i.at(0) != 0 : cond.f.at(0) != 0.0f;
            const auto* branch = attribute(n, yes ? "then_branch" : "else_branch");
            if (!branch) fail("an If without its branch");
            Scope inner;
            inner.outer = &s;
            run(branch->g(), inner);
            std::vector<Tensor> out;
            for (const auto& o : branch->g().output()) out.push_back(inner.at(o.name()));
            return out;
        }
        fail("an operator it cannot evaluate: " + n.op_type());
    }

    const std::map<const Graph*, GraphParts>& m_parts;
};

void collect_parts(const Graph& g, std::map<const Graph*, GraphParts>& all) {
    GraphParts& mine = all[&g];
    for (const auto& t : g.initializer()) mine.weights[t.name()] = from_proto(t);
    for (const Node& n : g.node()) {
        mine.ops.push_back(op_of(n.op_type()));
        if (mine.ops.back() == Op::Unknown) fail("an operator it cannot evaluate: " + n.op_type());
        for (const auto& a : n.attribute()) {
            if (a.has_g()) collect_parts(a.g(), all);
        }
    }
}

}  // namespace

struct OnnxNet::Model {
    onnx::ModelProto proto;
    std::map<const Graph*, GraphParts> parts;
};

OnnxNet OnnxNet::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path);
    auto model = std::make_shared<Model>();
    if (!model->proto.ParseFromIstream(&in)) fail(path + " is not an ONNX model");
    collect_parts(model->proto.graph(), model->parts);
    OnnxNet net;
    net.m_model = std::move(model);
    return net;
}

std::map<std::string, Tensor> OnnxNet::run(const std::map<std::string, Tensor>& inputs) const {
    Scope top;
    top.values = inputs;
    const Evaluator evaluator(m_model->parts);
    evaluator.run(m_model->proto.graph(), top);
    std::map<std::string, Tensor> out;
    for (const auto& o : m_model->proto.graph().output()) out[o.name()] = top.at(o.name());
    return out;
}

}  // namespace brelvik::analysis

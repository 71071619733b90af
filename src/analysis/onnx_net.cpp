#include "onnx_net.h"

#include <onnx/onnx_pb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <unordered_map>

namespace brelvik::analysis {

using namespace ops;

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

// Values by name: looked up for every input of every operator on every run, so hashed (names share
// long prefixes, which makes an ordered map compare them over and over).
using Values = std::unordered_map<std::string, Tensor>;

// Where the values of a graph's names are found: its own, then those of the graph around it.
struct Scope {
    const Scope* outer = nullptr;
    const Values* weights = nullptr;
    Values values;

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

// A node's inputs and attributes, as its operator reads them.
struct Args {
    const Node& n;
    const Scope& s;
    const Tensor& in(int k) const { return s.at(n.input(k)); }
    const Tensor* optional(int k) const {
        return n.input_size() > k && !n.input(k).empty() ? &s.at(n.input(k)) : nullptr;
    }
};

// The element-wise operators; nothing for another operator.
std::optional<Tensor> arithmetic(Op op, const Args& a) {
    if (op == Op::Add) return broadcast(a.in(0), a.in(1), std::plus<float>(), std::plus<int64_t>());
    if (op == Op::Mul)
        return broadcast(a.in(0), a.in(1), std::multiplies<float>(), std::multiplies<int64_t>());
    if (op == Op::Pow)
        return {broadcast(
            a.in(0), a.in(1), [](float x, float y) { return y == 2.0f ? x * x : std::pow(x, y); },
            [](int64_t x, int64_t y) { return static_cast<int64_t>(std::pow(x, y)); })};
    if (op == Op::Equal)
        return {broadcast(
            a.in(0), a.in(1), [](float x, float y) { return x == y ? 1.0f : 0.0f; },
            [](int64_t x, int64_t y) { return int64_t{x == y}; }, true)};
    if (op == Op::Neg) {
        Tensor r = a.in(0);
        for (float& v : r.f) v = -v;
        for (int64_t& v : r.i) v = -v;
        return r;
    }
    if (op == Op::Sqrt) return map_floats(a.in(0), [](float v) { return std::sqrt(v); });
    if (op == Op::Log) return map_floats(a.in(0), [](float v) { return std::log(v); });
    if (op == Op::Relu) return map_floats(a.in(0), [](float v) { return v > 0.0f ? v : 0.0f; });
    if (op == Op::Sigmoid) return map_floats(a.in(0), sigmoid);
    if (op == Op::Identity) return a.in(0);
    return std::nullopt;
}

// The operators that move, pick or reshape values; nothing for another operator.
std::optional<Tensor> shaping(Op op, const Args& a) {
    if (op == Op::Shape) {
        const Tensor& t = a.in(0);
        const int64_t rank = static_cast<int64_t>(t.shape.size());
        const int64_t start =
            std::clamp(axis_of(int_attr(a.n, "start", 0), t.shape.size()), int64_t{0}, rank);
        const int64_t end =
            std::clamp(axis_of(int_attr(a.n, "end", rank), t.shape.size()), int64_t{0}, rank);
        return {Tensor::ints({std::max<int64_t>(end - start, 0)},
                             {t.shape.begin() + start, t.shape.begin() + std::max(start, end)})};
    }
    if (op == Op::Gather) {
        const Tensor& data = a.in(0);
        const Tensor& index = a.in(1);
        const size_t axis =
            static_cast<size_t>(axis_of(int_attr(a.n, "axis", 0), data.shape.size()));
        std::vector<int64_t> at = index.i;
        for (int64_t& v : at)
            if (v < 0) v += data.shape[axis];
        Tensor r = take(data, axis, at);
        r.shape.erase(r.shape.begin() + static_cast<int64_t>(axis));
        r.shape.insert(r.shape.begin() + static_cast<int64_t>(axis), index.shape.begin(),
                       index.shape.end());
        return r;
    }
    if (op == Op::Unsqueeze) return with_axes(a.in(0), a.in(1).i, true);
    if (op == Op::Squeeze) {
        const Tensor* axes = a.optional(1);
        return with_axes(a.in(0), axes ? axes->i : std::vector<int64_t>{}, false);
    }
    if (op == Op::Concat) {
        std::vector<const Tensor*> parts;
        for (int k = 0; k < a.n.input_size(); ++k) parts.push_back(&a.in(k));
        return concat(parts, int_attr(a.n, "axis", 0));
    }
    if (op == Op::Reshape) return reshape(a.in(0), a.in(1).i);
    if (op == Op::Transpose) return transpose(a.in(0), ints_attr(a.n, "perm"));
    return std::nullopt;
}

// Casts, constants, slices and padding; nothing for another operator.
std::optional<Tensor> converting(Op op, const Args& a) {
    if (op == Op::Cast) {
        const Tensor& t = a.in(0);
        const int64_t to = int_attr(a.n, "to", onnx::TensorProto::FLOAT);
        if (to == onnx::TensorProto::FLOAT) {
            if (!t.integer) return t;
            return Tensor::floats(t.shape, {t.i.begin(), t.i.end()});
        }
        std::vector<int64_t> v = t.i;
        if (!t.integer) {
            for (float x : t.f) v.push_back(static_cast<int64_t>(x));
        }
        if (to == onnx::TensorProto::BOOL) {
            for (int64_t& x : v) x = x != 0;
        }
        return Tensor::ints(t.shape, v);
    }
    if (op == Op::ConstantOfShape) {
        const auto* value = attribute(a.n, "value");
        Tensor fill = value ? from_proto(value->t()) : Tensor::floats({1}, {0.0f});
        const std::vector<int64_t> shape = a.in(0).i;
        Tensor r;
        r.shape = shape;
        r.integer = fill.integer;
        if (fill.integer) r.i.assign(r.size(), fill.i.at(0));
        if (!fill.integer) r.f.assign(r.size(), fill.f.at(0));
        return r;
    }
    if (op == Op::Slice) {
        const Tensor* axes = a.optional(3);
        const Tensor* steps = a.optional(4);
        return slice(a.in(0), a.in(1).i, a.in(2).i, axes ? axes->i : std::vector<int64_t>{},
                     steps ? steps->i : std::vector<int64_t>{});
    }
    if (op == Op::Pad) {
        const auto* mode = attribute(a.n, "mode");
        if (!mode || mode->s() != "reflect") fail("padding other than reflect");
        return pad_reflect(a.in(0), a.in(1).i);
    }
    return std::nullopt;
}

Tensor conv(const Args& a) {
    const auto strides = ints_attr(a.n, "strides");
    const auto pads = ints_attr(a.n, "pads");
    const auto dil = ints_attr(a.n, "dilations");
    ConvShape shape;
    shape.group = int_attr(a.n, "group", 1);
    shape.stride = strides.empty() ? 1 : strides[0];
    shape.pad_before = pads.empty() ? 0 : pads[0];
    shape.pad_after = pads.size() > 1 ? pads[1] : 0;
    shape.dilation = dil.empty() ? 1 : dil[0];
    return conv1d(a.in(0), a.in(1), a.optional(2), shape);
}

// A graph's weights and the operator of each of its nodes, read once.
struct GraphParts {
    Values weights;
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
        const Args args{n, s};
        if (op == Op::If) return branch(args);
        if (std::optional<Tensor> r = arithmetic(op, args)) return {std::move(*r)};
        if (std::optional<Tensor> r = shaping(op, args)) return {std::move(*r)};
        if (std::optional<Tensor> r = converting(op, args)) return {std::move(*r)};
        if (op == Op::Conv) return {conv(args)};
        if (op == Op::ReduceMean)
            return {reduce_mean(args.in(0), ints_attr(n, "axes"), int_attr(n, "keepdims", 1) != 0)};
        if (op == Op::LSTM) {
            return lstm(args.in(0), args.in(1), args.in(2), args.optional(3), args.optional(5),
                        args.optional(6), int_attr(n, "hidden_size", 0));
        }
        fail("an operator it cannot evaluate: " + n.op_type());
    }

    // If: the chosen branch, run in a scope of its own that sees this one.
    std::vector<Tensor> branch(const Args& args) const {
        const Tensor& cond = args.in(0);
        const bool yes = cond.integer ? cond.i.at(0) != 0 : cond.f.at(0) != 0.0f;
        const auto* chosen = attribute(args.n, yes ? "then_branch" : "else_branch");
        if (!chosen) fail("an If without its branch");
        Scope inner;
        inner.outer = &args.s;
        run(chosen->g(), inner);
        std::vector<Tensor> out;
        for (const auto& o : chosen->g().output()) out.push_back(inner.at(o.name()));
        return out;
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
    top.values.insert(inputs.begin(), inputs.end());
    const Evaluator evaluator(m_model->parts);
    evaluator.run(m_model->proto.graph(), top);
    std::map<std::string, Tensor> out;
    for (const auto& o : m_model->proto.graph().output()) out[o.name()] = top.at(o.name());
    return out;
}

}  // namespace brelvik::analysis

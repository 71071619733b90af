/*
 * Loads an ONNX model into lists of steps and evaluates it on named tensors. Loading decodes the
 * weights, replaces value names by slot numbers, reads the attributes and marks where a value is
 * read for the last time; the two graphs of an If become programs of their own that share the
 * model's slot numbering. A run gets a fresh set of values, copies in the inputs, walks the main
 * program's steps in order and copies out the outputs, leaving the model unchanged.
 */
#include "onnx_net.h"

#include <onnx/onnx_pb.h>

#include <algorithm>
#include <climits>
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

// Marked as not returning so that functions such as from_proto and find may end in it without a
// return value.
[[noreturn]] void fail(const std::string& why) {
    throw std::runtime_error("voice model: " + why);
}

// A tensor's numbers lie either in a typed list or as raw bytes; when raw bytes are present they
// win. Whole numbers and booleans are all widened to int64, so the evaluator deals with two
// storage types, float and int64.
Tensor from_proto(const onnx::TensorProto& p) {
    std::vector<int64_t> shape(p.dims().begin(), p.dims().end());
    // The product starts at 1, so a tensor without dimensions, a scalar, counts one element.
    const size_t n = static_cast<size_t>(
        std::accumulate(shape.begin(), shape.end(), int64_t{1}, std::multiplies<int64_t>()));
    const std::string& raw = p.raw_data();
    switch (p.data_type()) {
        case onnx::TensorProto::FLOAT: {
            std::vector<float> v(p.float_data().begin(), p.float_data().end());
            if (!raw.empty()) {
                // The size is checked before the copy, which would otherwise run past the end of
                // the vector: a shape of {2, 3} needs 24 bytes.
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
                    // Goes through a 32-bit signed number so that the sign survives the widening:
                    // the bytes of -1 give -1, not 4294967295.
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

// A new operator needs an entry here and in op_of, a case in Evaluator::eval, and one in
// read_attributes if it has attributes.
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
    // Unknown makes Model::read refuse the model, so an unsupported operator shows when the file
    // is loaded, not in the middle of a run.
    const auto it = ops.find(name);
    return it == ops.end() ? Op::Unknown : it->second;
}

// Where a value lives: a weight (negative: weight -1 - slot) or one of a run's values. A node's
// names are looked up once, when the model is read, so that a run goes by number.
constexpr int kNoSlot = INT_MIN;

struct Program;

// One node, its attributes read once.
struct Step {
    Op op = Op::Unknown;
    // One slot per input position; an optional input left out keeps its place as kNoSlot, so later
    // positions do not shift.
    std::vector<int> in;
    // Inputs this node is the last to read: their values may be taken rather than copied.
    std::vector<bool> last;
    std::vector<int> out;
    int64_t axis = 0;
    int64_t start = 0;
    // Empty when the attribute is absent, which means up to the last dimension; a 0 would mean
    // something else.
    std::optional<int64_t> end;
    int64_t to = onnx::TensorProto::FLOAT;
    bool keep = true;
    int64_t hidden = 0;
    std::vector<int64_t> ints;  // Transpose's order, ReduceMean's axes
    ConvShape conv;
    // A convolution whose kernel is a windowed Fourier basis, computed by a fast transform.
    std::shared_ptr<const FourierKernel> fourier;
    // Its first element is the value ConstantOfShape repeats; read_attributes makes sure there is
    // one.
    Tensor fill;
    // Both are set for If alone and are owned by Model::programs.
    const Program* then_branch = nullptr;
    const Program* else_branch = nullptr;
};

struct Program {
    std::vector<Step> steps;
    // These may be slots of this program, of a graph around it, or weights, so they are read
    // through Model::at.
    std::vector<int> outputs;
};

// A graph's names in scope while it is read: its own, then those of the graph around it.
struct Names {
    const Names* outer = nullptr;
    std::unordered_map<std::string, int> slots;

    // An inner name hides an outer one. Names are added as the nodes are read, so a node must come
    // after those that make its inputs; otherwise loading fails here.
    int find(const std::string& name) const {
        for (const Names* s = this; s; s = s->outer) {
            if (auto it = s->slots.find(name); it != s->slots.end()) return it->second;
        }
        fail("no value named " + name);
    }
};

}  // namespace

struct OnnxNet::Model {
    std::vector<Tensor> weights;
    // Held by pointer so that the addresses kept in the steps and in `main` stay valid while the
    // list grows.
    std::vector<std::unique_ptr<Program>> programs;
    // The next free slot while reading, and afterwards the number of values a run must hold,
    // branches included.
    int values = 0;
    std::vector<std::pair<std::string, int>> inputs;
    std::vector<std::pair<std::string, int>> outputs;

    const Program* main = nullptr;

    const Program* read(const Graph& g, const Names* outer, bool top = false);

    // Slot -3 is weight 2, and slot 5 is the run's value 5. kNoSlot must be ruled out before, as
    // it would be taken for a weight far out of range.
    const Tensor& at(const std::vector<Tensor>& run, int slot) const {
        return slot < 0 ? weights[static_cast<size_t>(-1 - slot)] : run[static_cast<size_t>(slot)];
    }
};

namespace {

void read_attributes(const Node& n, Step& s) {
    switch (s.op) {
        case Op::Shape:
            s.start = int_attr(n, "start", 0);
            if (attribute(n, "end")) s.end = int_attr(n, "end", 0);
            break;
        case Op::Gather:
        case Op::Concat:
            s.axis = int_attr(n, "axis", 0);
            break;
        case Op::Transpose:
            s.ints = ints_attr(n, "perm");
            break;
        case Op::Cast:
            s.to = int_attr(n, "to", onnx::TensorProto::FLOAT);
            break;
        case Op::ConstantOfShape: {
            const auto* value = attribute(n, "value");
            // Without a value attribute the fill is a float 0. The check after it lets eval read
            // element 0.
            s.fill = value ? from_proto(value->t()) : Tensor::floats({1}, {0.0f});
            if (s.fill.size() < 1) fail("a ConstantOfShape without its value");
            break;
        }
        case Op::Pad: {
            const auto* mode = attribute(n, "mode");
            // An absent mode is refused too, because ONNX then means constant padding.
            if (!mode || mode->s() != "reflect") fail("padding other than reflect");
            break;
        }
        case Op::Conv: {
            // The convolution is one-dimensional: one stride, one dilation, and pads as {before,
            // after}, so {3, 4} puts 3 samples in front and 4 behind.
            const auto strides = ints_attr(n, "strides");
            const auto pads = ints_attr(n, "pads");
            const auto dil = ints_attr(n, "dilations");
            s.conv.group = int_attr(n, "group", 1);
            s.conv.stride = strides.empty() ? 1 : strides[0];
            s.conv.pad_before = pads.empty() ? 0 : pads[0];
            s.conv.pad_after = pads.size() > 1 ? pads[1] : 0;
            s.conv.dilation = dil.empty() ? 1 : dil[0];
            break;
        }
        case Op::ReduceMean:
            s.ints = ints_attr(n, "axes");
            s.keep = int_attr(n, "keepdims", 1) != 0;
            break;
        case Op::LSTM:
            s.hidden = int_attr(n, "hidden_size", 0);
            break;
        default:
            break;
    }
}

// Marks, in each step, the inputs no later step of the same program reads, among the values the
// program made itself (a weight, an outer graph's value, a branch's reading or an output is never
// taken).
void mark_last_reads(Program& p, const std::vector<bool>& read_by_branch) {
    // The slots that steps of this program write. The run's inputs are not among them, so they are
    // not taken either.
    std::vector<bool> own;
    for (const Step& s : p.steps) {
        for (const int o : s.out) {
            if (o >= 0 && static_cast<size_t>(o) >= own.size()) own.resize(o + 1);
            if (o >= 0) own[static_cast<size_t>(o)] = true;
        }
    }
    std::vector<bool> seen(own.size());
    // An output counts as already read, since it is fetched after the last step.
    for (const int o : p.outputs)
        if (o >= 0 && static_cast<size_t>(o) < seen.size()) seen[static_cast<size_t>(o)] = true;
    // Going backwards, the first reading met is the last one in a run: for a value read by steps 1
    // and 3, step 3 gets the mark, and step 1 then finds it seen.
    for (size_t k = p.steps.size(); k-- > 0;) {
        Step& s = p.steps[k];
        s.last.assign(s.in.size(), false);
        for (size_t j = s.in.size(); j-- > 0;) {
            const int slot = s.in[j];
            if (slot < 0 || static_cast<size_t>(slot) >= own.size() || !own[slot]) continue;
            if (read_by_branch[static_cast<size_t>(slot)]) continue;
            // A node that reads one value at two positions must not take it at either, for the
            // other reading could find an emptied tensor.
            const bool again =
                std::count(s.in.begin(), s.in.end(), slot) > 1;  // read twice by this node
            if (!seen[static_cast<size_t>(slot)] && !again) s.last[j] = true;
            seen[static_cast<size_t>(slot)] = true;
        }
    }
}

}  // namespace

// Calls itself for the branches of an If with its own names as the outer scope, and appends to the
// weights, slots and programs shared by the whole model. `top` marks the main graph, whose inputs
// and outputs are the ones a run exchanges by name.
const Program* OnnxNet::Model::read(const Graph& g, const Names* outer, bool top) {
    Names names;
    names.outer = outer;
    for (const auto& t : g.initializer()) {
        weights.push_back(from_proto(t));
        // Taken after the push: the first weight gives size 1 and slot -1, which at() turns back
        // into index 0.
        names.slots[t.name()] = -static_cast<int>(weights.size());
    }
    if (top) {
        for (const auto& i : g.input()) {
            // A model may list its weights among the inputs as well; those stay weights and are
            // not asked of the caller.
            if (names.slots.count(i.name())) continue;
            names.slots[i.name()] = values;
            inputs.emplace_back(i.name(), values++);
        }
    }
    auto program = std::make_unique<Program>();
    std::vector<const Program*> branches;
    for (const Node& n : g.node()) {
        Step s;
        s.op = op_of(n.op_type());
        if (s.op == Op::Unknown) fail("an operator it cannot evaluate: " + n.op_type());
        for (const auto& i : n.input()) s.in.push_back(i.empty() ? kNoSlot : names.find(i));
        read_attributes(n, s);
        // Looked for just where the kernel is a weight, known now and the same in every run; a
        // computed kernel goes through conv1d.
        if (s.op == Op::Conv && s.in.size() > 1 && s.in[1] < 0 && s.in[1] != kNoSlot) {
            if (std::optional<FourierKernel> f =
                    fourier_kernel(weights[static_cast<size_t>(-1 - s.in[1])]))
                s.fourier = std::make_shared<const FourierKernel>(std::move(*f));
        }
        if (s.op == Op::If) {
            const auto* yes = attribute(n, "then_branch");
            const auto* no = attribute(n, "else_branch");
            if (!yes || !no || !yes->has_g() || !no->has_g()) fail("an If without its branch");
            // Read before the node's own outputs get their names, so a branch sees what was named
            // up to this node.
            s.then_branch = read(yes->g(), &names);
            s.else_branch = read(no->g(), &names);
            branches.push_back(s.then_branch);
            branches.push_back(s.else_branch);
        }
        for (const auto& o : n.output()) {
            if (o.empty()) {
                s.out.push_back(kNoSlot);
                continue;
            }
            // Each named output gets a new slot, in branches too, so a name reused in a branch
            // cannot overwrite the outer value.
            names.slots[o] = values;
            s.out.push_back(values++);
        }
        program->steps.push_back(std::move(s));
    }
    for (const auto& o : g.output()) program->outputs.push_back(names.find(o.name()));
    if (top) {
        for (const auto& o : g.output()) outputs.emplace_back(o.name(), names.find(o.name()));
    }
    // What the branches read from this graph must outlive their If.
    std::vector<bool> read_by_branch(static_cast<size_t>(values));
    // Goes into nested Ifs too. These readings do not stand in the If's own input list: without
    // them, a step that reads x before an If whose branch also reads x could be marked as the last
    // and empty it.
    std::function<void(const Program&)> note = [&](const Program& b) {
        for (const Step& s : b.steps) {
            for (const int i : s.in)
                if (i >= 0) read_by_branch[static_cast<size_t>(i)] = true;
            if (s.then_branch) note(*s.then_branch);
            if (s.else_branch) note(*s.else_branch);
        }
        for (const int o : b.outputs)
            if (o >= 0) read_by_branch[static_cast<size_t>(o)] = true;
    };
    for (const Program* b : branches) note(*b);
    mark_last_reads(*program, read_by_branch);
    programs.push_back(std::move(program));
    return programs.back().get();
}

namespace {

// A run's values and the model's weights, as the nodes of one run read and fill them.
class Evaluator {
  public:
    Evaluator(const OnnxNet::Model& m, std::vector<Tensor>& values)
        : m_model(m), m_values(values) {}

    // Also runs the branches, in the same set of values, which is how they see the outer graph's.
    void run(const Program& p) {
        for (const Step& s : p.steps) {
            if (s.op == Op::If) {
                branch(s);
                continue;
            }
            Tensor r = eval(s);
            // Storing the empty tensor that eval returns here would wipe the first output.
            if (s.op == Op::LSTM) continue;  // eval filled its outputs
            if (!s.out.empty() && s.out[0] >= 0)
                m_values[static_cast<size_t>(s.out[0])] = std::move(r);
        }
    }

  private:
    // For inputs an operator requires; the others go through optional(), which gives null for a
    // position beyond the list or left empty.
    const Tensor& in(const Step& s, size_t k) const { return m_model.at(m_values, s.in.at(k)); }
    const Tensor* optional(const Step& s, size_t k) const {
        return s.in.size() > k && s.in[k] != kNoSlot ? &in(s, k) : nullptr;
    }
    // The input itself when no later node reads it, else a copy.
    Tensor take_in(const Step& s, size_t k) {
        // `last` is set just for values the program made, so the slot is not negative and no
        // weight is moved. Afterwards the slot holds a moved-from tensor.
        if (s.last[k]) return std::move(m_values[static_cast<size_t>(s.in[k])]);
        return in(s, k);
    }

    template <class F>
    Tensor floats_each(const Step& s, F f) {
        Tensor r = take_in(s, 0);
        if (r.integer) fail("a float operator on whole numbers");
        for (float& x : r.f) x = f(x);
        return r;
    }

    Tensor eval(const Step& s) {
        switch (s.op) {
            case Op::Add:
                return broadcast(in(s, 0), in(s, 1), std::plus<float>(), std::plus<int64_t>());
            case Op::Mul:
                return broadcast(in(s, 0), in(s, 1), std::multiplies<float>(),
                                 std::multiplies<int64_t>());
            case Op::Pow:
                return broadcast(
                    in(s, 0), in(s, 1),
                    [](float x, float y) { return y == 2.0f ? x * x : std::pow(x, y); },
                    [](int64_t x, int64_t y) { return static_cast<int64_t>(std::pow(x, y)); });
            case Op::Equal:
                return broadcast(
                    in(s, 0), in(s, 1), [](float x, float y) { return x == y ? 1.0f : 0.0f; },
                    [](int64_t x, int64_t y) { return int64_t{x == y}; }, true);
            case Op::Neg: {
                Tensor r = take_in(s, 0);
                for (float& v : r.f) v = -v;
                for (int64_t& v : r.i) v = -v;
                return r;
            }
            case Op::Sqrt:
                return floats_each(s, [](float v) { return std::sqrt(v); });
            case Op::Log:
                return floats_each(s, [](float v) { return std::log(v); });
            case Op::Relu: {
                Tensor r = take_in(s, 0);
                if (r.integer) fail("a float operator on whole numbers");
                relu_all(r.f.data(), static_cast<int64_t>(r.f.size()));
                return r;
            }
            case Op::Sigmoid:
                return floats_each(s, [](float v) { return sigmoid(v); });
            case Op::Identity:
                return take_in(s, 0);
            case Op::Shape: {
                const Tensor& t = in(s, 0);
                const int64_t rank = static_cast<int64_t>(t.shape.size());
                // Clamped to 0 and the rank so that the iterators below stay inside the shape; an
                // end before the start gives an empty list, not a reversed range.
                const int64_t start =
                    std::clamp(axis_of(s.start, t.shape.size()), int64_t{0}, rank);
                const int64_t end =
                    std::clamp(axis_of(s.end.value_or(rank), t.shape.size()), int64_t{0}, rank);
                return Tensor::ints(
                    {std::max<int64_t>(end - start, 0)},
                    {t.shape.begin() + start, t.shape.begin() + std::max(start, end)});
            }
            case Op::Gather: {
                const Tensor& data = in(s, 0);
                const Tensor& index = in(s, 1);
                const size_t axis = static_cast<size_t>(axis_of(s.axis, data.shape.size()));
                // A negative index counts from the end: -1 on an axis of 128 becomes 127.
                std::vector<int64_t> at = index.i;
                for (int64_t& v : at)
                    if (v < 0) v += data.shape[axis];
                Tensor r = take(data, axis, at);
                // The gathered axis gives way to the index's own dimensions: {2, 1, 64} on axis 0
                // becomes {1, 64} for a scalar index and {3, 1, 64} for an index of shape {3}.
                r.shape.erase(r.shape.begin() + static_cast<int64_t>(axis));
                r.shape.insert(r.shape.begin() + static_cast<int64_t>(axis), index.shape.begin(),
                               index.shape.end());
                return r;
            }
            case Op::Unsqueeze:
                return with_axes(take_in(s, 0), in(s, 1).i, true);
            case Op::Squeeze: {
                const Tensor* axes = optional(s, 1);
                return with_axes(take_in(s, 0), axes ? axes->i : std::vector<int64_t>{}, false);
            }
            case Op::Concat: {
                std::vector<const Tensor*> parts;
                for (size_t k = 0; k < s.in.size(); ++k) parts.push_back(&in(s, k));
                return concat(parts, s.axis);
            }
            case Op::Reshape:
                return reshape(take_in(s, 0), in(s, 1).i);
            case Op::Transpose:
                return transpose(in(s, 0), s.ints);
            case Op::Cast:
                return cast(s);
            case Op::ConstantOfShape: {
                Tensor r;
                // The input's numbers are the shape itself, and must be set before size() is
                // asked.
                r.shape = in(s, 0).i;
                r.integer = s.fill.integer;
                if (s.fill.integer) r.i.assign(r.size(), s.fill.i[0]);
                if (!s.fill.integer) r.f.assign(r.size(), s.fill.f[0]);
                return r;
            }
            case Op::Slice: {
                static const std::vector<int64_t> kAll;
                const Tensor* axes = optional(s, 3);
                const Tensor* steps = optional(s, 4);
                return slice(take_in(s, 0), in(s, 1).i, in(s, 2).i, axes ? axes->i : kAll,
                             steps ? steps->i : kAll);
            }
            case Op::Pad:
                return pad_reflect(in(s, 0), in(s, 1).i);
            case Op::Conv:
                // The transform was prepared at loading from the weight kernel; the optional third
                // input and the convolution's settings are the same on both ways.
                if (s.fourier) return fourier_conv1d(in(s, 0), *s.fourier, optional(s, 2), s.conv);
                return conv1d(in(s, 0), in(s, 1), optional(s, 2), s.conv);
            case Op::ReduceMean:
                return reduce_mean(in(s, 0), s.ints, s.keep);
            case Op::LSTM: {
                std::vector<Tensor> out = lstm(in(s, 0), in(s, 1), in(s, 2), optional(s, 3),
                                               optional(s, 5), optional(s, 6), s.hidden);
                // Several outputs cannot go through eval's single result, so they are stored here;
                // one the node leaves unnamed is dropped.
                for (size_t k = 0; k < s.out.size() && k < out.size(); ++k) {
                    if (s.out[k] >= 0) m_values[static_cast<size_t>(s.out[k])] = std::move(out[k]);
                }
                return {};
            }
            default:
                fail("an operator it cannot evaluate");
        }
    }

    Tensor cast(const Step& s) {
        if (s.to == onnx::TensorProto::FLOAT) {
            Tensor t = take_in(s, 0);
            if (!t.integer) return t;
            return Tensor::floats(t.shape, {t.i.begin(), t.i.end()});
        }
        const Tensor& t = in(s, 0);
        std::vector<int64_t> v = t.i;
        // For a float tensor the list starts empty and is filled here; the fraction is cut off
        // toward zero, 2.7 to 2 and -2.7 to -2.
        if (!t.integer) {
            for (float x : t.f) v.push_back(static_cast<int64_t>(x));
        }
        if (s.to == onnx::TensorProto::BOOL) {
            for (int64_t& x : v) x = x != 0;
        }
        return Tensor::ints(t.shape, v);
    }

    // If: the chosen branch, whose outputs become the node's.
    void branch(const Step& s) {
        const Tensor& cond = in(s, 0);
        const bool yes = cond.integer ? cond.i.at(0) != 0 : cond.f.at(0) != 0.0f;
        const Program& chosen = yes ? *s.then_branch : *s.else_branch;
        run(chosen);
        for (size_t k = 0; k < s.out.size() && k < chosen.outputs.size(); ++k) {
            // Copied, not moved: a branch may hand out a weight or an outer value that later steps
            // still read.
            if (s.out[k] >= 0)
                m_values[static_cast<size_t>(s.out[k])] = m_model.at(m_values, chosen.outputs[k]);
        }
    }

    const OnnxNet::Model& m_model;
    std::vector<Tensor>& m_values;
};

}  // namespace

OnnxNet OnnxNet::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path);
    onnx::ModelProto proto;
    if (!proto.ParseFromIstream(&in)) fail(path + " is not an ONNX model");
    auto model = std::make_shared<Model>();
    model->main = model->read(proto.graph(), nullptr, true);
    OnnxNet net;
    net.m_model = std::move(model);
    return net;
}

// No values are kept between calls, so a recurrent state has to come in as an input and be picked
// up from the outputs. Names in `inputs` that the model does not have are ignored; a missing one
// throws.
std::map<std::string, Tensor> OnnxNet::run(const std::map<std::string, Tensor>& inputs) const {
    std::vector<Tensor> values(static_cast<size_t>(m_model->values));
    for (const auto& [name, slot] : m_model->inputs) {
        const auto it = inputs.find(name);
        if (it == inputs.end()) fail("no value named " + name);
        values[static_cast<size_t>(slot)] = it->second;
    }
    Evaluator(*m_model, values).run(*m_model->main);
    std::map<std::string, Tensor> out;
    for (const auto& [name, slot] : m_model->outputs) out[name] = m_model->at(values, slot);
    return out;
}

}  // namespace brelvik::analysis

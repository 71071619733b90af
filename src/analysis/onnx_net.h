// A small evaluator of ONNX graphs, for the voice-activity network: it reads the model file with
// ONNX's own protobuf classes and carries out the operators such a network is made of (1-D
// convolutions, an LSTM, element-wise arithmetic with broadcasting, shape arithmetic and If).
// An operator outside that set ends the evaluation with an error naming it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace brelvik::analysis {

// A tensor of floats or of whole numbers (booleans are whole numbers 0 and 1).
struct Tensor {
    std::vector<int64_t> shape;
    std::vector<float> f;
    std::vector<int64_t> i;
    bool integer = false;

    size_t size() const;
    static Tensor floats(std::vector<int64_t> shape, std::vector<float> values);
    static Tensor ints(std::vector<int64_t> shape, std::vector<int64_t> values);
};

class OnnxNet {
  public:
    // Reads a model file; throws std::runtime_error saying why it cannot be used.
    static OnnxNet load(const std::string& path);

    // Evaluates the graph for the given inputs and returns its outputs by name.
    std::map<std::string, Tensor> run(const std::map<std::string, Tensor>& inputs) const;

  private:
    struct Model;
    std::shared_ptr<const Model> m_model;
};

}  // namespace brelvik::analysis

// A small evaluator of ONNX graphs, for the voice-activity network: it reads the model file with
// ONNX's own protobuf classes and carries out the operators such a network is made of (1-D
// convolutions, an LSTM, element-wise arithmetic with broadcasting, shape arithmetic and If).
// An operator outside that set ends the evaluation with an error naming it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tensor_ops.h"

namespace brelvik::analysis {

class OnnxNet {
  public:
    // Reads a model file; throws std::runtime_error saying why it cannot be used.
    static OnnxNet load(const std::string& path);

    // Evaluates the graph for the given inputs and returns its outputs by name.
    std::map<std::string, Tensor> run(const std::map<std::string, Tensor>& inputs) const;

    // The graph read into numbered steps (its definition lives with the evaluator).
    struct Model;

  private:
    std::shared_ptr<const Model> m_model;
};

}  // namespace brelvik::analysis

"""Tiny ONNX models with the background-removal contract (input "input"
[1, 3, 1024, 1024], output "output" whose plane [0, 0] is the mask), made
with the onnx package so the tests know exactly what the model answers."""

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

SIDE = 1024


def bands_plane(values=(0.2, 0.5, 0.8)):
    """Horizontal bands of equal height, top to bottom."""
    plane = np.zeros((SIDE, SIDE), dtype=np.float32)
    edges = np.linspace(0, SIDE, len(values) + 1).astype(int)
    for value, top, bottom in zip(values, edges, edges[1:]):
        plane[top:bottom, :] = value
    return plane


def _model(nodes, initializers, output_name="output", output_type=TensorProto.FLOAT, output_shape=(1, 1, SIDE, SIDE)):
    graph = helper.make_graph(
        nodes, "mask",
        [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, SIDE, SIDE])],
        [helper.make_tensor_value_info(output_name, output_type, list(output_shape))],
        initializer=initializers)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 7
    onnx.checker.check_model(model)
    return model.SerializeToString()


def _red_plane():
    """Nodes answering "red": the input's first channel, [1, 1, 1024, 1024]."""
    inits = [numpy_helper.from_array(np.array(v, dtype=np.int64), n) for n, v in
             (("s0", [0]), ("s1", [1]), ("ax", [1]))]
    return [helper.make_node("Slice", ["input", "s0", "s1", "ax"], ["red"])], inits


def plane_model(plane, output_name="output", shape=(1, 1, SIDE, SIDE), dtype=np.float32):
    """Answers `plane` (reshaped to `shape`) whatever the input."""
    nodes, inits = _red_plane()
    out_type = TensorProto.DOUBLE if dtype == np.float64 else TensorProto.FLOAT
    inits.append(numpy_helper.from_array(np.asarray(plane, dtype=np.float32).reshape(1, 1, SIDE, SIDE), "plane"))
    inits.append(numpy_helper.from_array(np.array(0, dtype=np.float32), "zero"))
    inits.append(numpy_helper.from_array(np.array(shape, dtype=np.int64), "shape"))
    nodes += [helper.make_node("Mul", ["red", "zero"], ["nothing"]),
              helper.make_node("Add", ["nothing", "plane"], ["sum"]),
              helper.make_node("Reshape", ["sum", "shape"], ["shaped"])]
    if dtype == np.float64:
        nodes.append(helper.make_node("Cast", ["shaped"], [output_name], to=TensorProto.DOUBLE))
    else:
        nodes.append(helper.make_node("Identity", ["shaped"], [output_name]))
    return _model(nodes, inits, output_name, out_type, shape)


def red_model():
    """Answers the normalised red channel it is given as the mask."""
    nodes, inits = _red_plane()
    nodes.append(helper.make_node("Identity", ["red"], ["output"]))
    return _model(nodes, inits)

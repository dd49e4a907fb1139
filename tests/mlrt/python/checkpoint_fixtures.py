"""Writes checkpoints and array files for the weight reader tests, with numpy copies of every tensor."""
import dataclasses
import os
import pickle
import sys
import zipfile

import numpy as np
import torch


@dataclasses.dataclass
class Specifications:
    duration: float
    classes: list


class Runner:
    def __reduce__(self):
        return (os.system, ("touch " + sys.argv[3],))


def state_dict_with_everything():
    g = torch.Generator().manual_seed(7)
    base = torch.randn(6, 4, generator=g)
    shared = torch.randn(10, generator=g)
    tensors = {
        "module.linear.weight": torch.nn.Parameter(torch.randn(3, 5, generator=g)),
        "module.linear.bias": torch.randn(3, generator=g),
        "double": torch.randn(2, 3, generator=g, dtype=torch.float64),
        "half": torch.randn(4, 2, generator=g).half(),
        "bfloat": torch.randn(3, 3, generator=g).bfloat16(),
        "long": torch.arange(-5, 7, dtype=torch.int64).reshape(3, 4),
        "int": torch.arange(-3, 3, dtype=torch.int32),
        "byte": torch.arange(0, 250, 10, dtype=torch.uint8),
        "flag": torch.tensor([True, False, True]),
        "transposed": base.t(),
        "sliced": base[1:5:2, 1:3],
        "scalar": torch.tensor(3.25),
        "empty": torch.zeros(0, 4),
        "shared.head": shared[:4],
        "shared.tail": shared[6:],
    }
    return tensors


def expected_arrays(tensors, prefix=""):
    return {prefix + name: t.detach().to(torch.float64).numpy() for name, t in tensors.items()}


def main():
    kind, out = sys.argv[1], sys.argv[2]
    if kind == "all":
        for name in ("state_dict", "lightning", "runner", "small", "fortran"):
            write(name, os.path.join(out, {"state_dict": "sd", "lightning": "lt"}.get(name, name)))
        return
    write(kind, out)


def write(kind, out):
    if kind == "state_dict":
        tensors = state_dict_with_everything()
        torch.save(tensors, out + ".pt")
        np.savez(out + ".npz", **expected_arrays(tensors))
        np.savez_compressed(out + "-compressed.npz", **expected_arrays(tensors))
    elif kind == "lightning":
        g = torch.Generator().manual_seed(3)
        state = {"sincnet.conv1d.0.filterbank.low_hz_": torch.randn(40, 1, generator=g),
                 "linear.0.weight": torch.randn(128, 256, generator=g)}
        checkpoint = {
            "epoch": 12,
            "pytorch-lightning_version": "1.9.0",
            "state_dict": state,
            "hyper_parameters": {"sample_rate": 16000, "num_channels": 1, "specifications": Specifications(10.0, ["a", "b"])},
            "loops": None,
            "nested": [{"t": torch.ones(2)}, (1.5, b"raw", {1, 2})],
        }
        torch.save(checkpoint, out + ".ckpt")
        np.savez(out + ".npz", **expected_arrays(state, "state_dict."))
    elif kind == "runner":
        # A pickle that would run a command when loaded by Python.
        with zipfile.ZipFile(out + ".pt", "w", zipfile.ZIP_STORED) as archive:
            archive.writestr("archive/data.pkl", pickle.dumps({"weight": Runner()}, protocol=2))
    elif kind == "small":
        torch.save({"w": torch.arange(6.0).reshape(2, 3)}, out + ".pt")
    elif kind == "fortran":
        values = np.asfortranarray(np.arange(24, dtype=np.float32).reshape(2, 3, 4))
        np.save(out + ".npy", values)
        np.save(out + "-c.npy", np.ascontiguousarray(values))
    else:
        raise SystemExit("unknown fixture " + kind)


main()

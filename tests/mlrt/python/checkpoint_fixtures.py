"""Writes checkpoints and array files for the weight reader tests, with numpy copies of every tensor."""
import dataclasses
import enum
import io
import os
import pickle
import sys
import types
import zipfile

import numpy as np
import torch


# pyannote's task description, pickled under the module name the published checkpoints carry.
for package in ("pyannote", "pyannote.audio", "pyannote.audio.core", "pyannote.audio.core.task"):
    sys.modules[package] = types.ModuleType(package)
task = sys.modules["pyannote.audio.core.task"]


class Problem(enum.Enum):
    MONO_LABEL_CLASSIFICATION = 1


class Resolution(enum.Enum):
    FRAME = 1


@dataclasses.dataclass
class Specifications:
    problem: Problem
    resolution: Resolution
    duration: float
    classes: list


for published in (Problem, Resolution, Specifications):
    published.__module__ = task.__name__
    published.__qualname__ = published.__name__
    setattr(task, published.__name__, published)


class Runner:
    def __reduce__(self):
        return (os.system, ("touch " + sys.argv[3],))


class Evaluator:
    def __reduce__(self):
        return (eval, ("open(" + repr(sys.argv[3]) + ", 'w')",))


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


def storage_names(path):
    return sorted(n for n in zipfile.ZipFile(path).namelist() if "/data/" in n)


def expected_arrays(tensors, prefix=""):
    return {prefix + name: t.detach().to(torch.float64).numpy() for name, t in tensors.items()}


def main():
    kind, out = sys.argv[1], sys.argv[2]
    if kind == "all":
        for name in ("state_dict", "lightning", "runner", "evaluator", "expanded", "small", "fortran", "bomb", "claimed", "padded"):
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
            "hyper_parameters": {"sample_rate": 16000, "num_channels": 1},
            "pyannote.audio": {
                "versions": {"torch": torch.__version__, "pyannote.audio": "3.0.0"},
                "architecture": {"module": "pyannote.audio.models.segmentation.PyanNet", "class": "PyanNet"},
                "specifications": Specifications(Problem.MONO_LABEL_CLASSIFICATION, Resolution.FRAME, 10.0, ["a", "b"]),
            },
            "callbacks": {"ModelCheckpoint{'monitor': 'loss'}": {"best_model_score": torch.tensor(0.25), "dirpath": "/x"}},
            "optimizer_states": [{"state": {0: {"step": torch.tensor(3.0), "exp_avg": torch.zeros(40, 1)}},
                                  "param_groups": [{"lr": 1e-3, "betas": (0.9, 0.999), "params": [0]}]}],
            "loops": None,
            "nested": [{"t": torch.ones(2)}, (1.5, b"raw", {1, 2})],
        }
        torch.save(checkpoint, out + ".ckpt")
        np.savez(out + ".npz", **expected_arrays(state, "state_dict."))
    elif kind == "runner":
        # A pickle that would run a command when loaded by Python.
        with zipfile.ZipFile(out + ".pt", "w", zipfile.ZIP_STORED) as archive:
            archive.writestr("archive/data.pkl", pickle.dumps({"weight": Runner()}, protocol=2))
    elif kind == "evaluator":
        # A real checkpoint with code added beside its weights.
        torch.save({"bert": {"module.w": torch.ones(2, 3)}, "hook": Evaluator()}, out + ".pt")
    elif kind == "expanded":
        # One stored value standing for 2^34 elements through a zero stride.
        torch.save({"bert": {"module.w": torch.zeros(1).expand(2 ** 34)}}, out + ".pt")
    elif kind == "small":
        torch.save({"w": torch.arange(6.0).reshape(2, 3)}, out + ".pt")
    elif kind == "fortran":
        values = np.asfortranarray(np.arange(24, dtype=np.float32).reshape(2, 3, 4))
        np.save(out + ".npy", values)
        np.save(out + "-c.npy", np.ascontiguousarray(values))
    elif kind == "bomb":
        # A storage of six floats whose entry inflates to 16 MiB, a few hundred times its deflated size.
        torch.save({"w": torch.arange(6.0)}, out + "-source.pt")
        filler = b"".join(b"\0" * 1000 + os.urandom(2) for _ in range(16 * 1024 * 1024 // 1002))
        with zipfile.ZipFile(out + "-source.pt") as source, zipfile.ZipFile(out + ".pt", "w") as archive:
            for info in source.infolist():
                data = source.read(info)
                if "/data/" in info.filename:
                    archive.writestr(info.filename, data + filler, zipfile.ZIP_DEFLATED)
                else:
                    archive.writestr(info.filename, data)
        stored = zipfile.ZipFile(out + ".pt").getinfo(storage_names(out + ".pt")[0])
        assert stored.file_size > 100 * stored.compress_size and stored.file_size < 1000 * stored.compress_size
    elif kind == "claimed":
        # Two views of a 128 MiB storage that reach its first 1.2 MB, every entry deflated: its zeros beyond
        # make the checkpoint a few MB that claims a storage a hundred times the size its tensors use.
        g = torch.Generator().manual_seed(11)
        base = torch.zeros(32 * 2 ** 20)
        base[:300000] = torch.randn(300000, generator=g)
        tensors = {"head": base[:131072], "strided": base[200000:300000:4]}
        saved = io.BytesIO()
        torch.save(tensors, saved)
        with zipfile.ZipFile(saved) as source, zipfile.ZipFile(out + ".pt", "w", zipfile.ZIP_DEFLATED) as archive:
            for info in source.infolist():
                archive.writestr(info.filename, source.read(info))
        stored = zipfile.ZipFile(out + ".pt").getinfo(storage_names(out + ".pt")[0])
        assert stored.file_size == 4 * base.numel() and stored.compress_size < stored.file_size // 50
        np.savez(out + ".npz", **expected_arrays(tensors))
    elif kind == "padded":
        # Four floats and 128 MiB of zeros after them in one deflated entry, a hundred KB that says it inflates
        # to 128 MiB; and a header claiming a million floats in an entry that holds four.
        small = np.arange(4, dtype=np.float32) - 1.5
        saved = io.BytesIO()
        np.save(saved, small)
        with zipfile.ZipFile(out + ".npz", "w", zipfile.ZIP_DEFLATED) as archive:
            archive.writestr("small.npy", saved.getvalue() + bytes(128 * 2 ** 20))
        assert zipfile.ZipFile(out + ".npz").getinfo("small.npy").compress_size < 2 ** 20
        claiming = io.BytesIO()
        np.lib.format.write_array_header_1_0(claiming, {"descr": "<f4", "fortran_order": False, "shape": (2 ** 20,)})
        with zipfile.ZipFile(out + "-short.npz", "w", zipfile.ZIP_DEFLATED) as archive:
            archive.writestr("big.npy", claiming.getvalue() + small.tobytes())
    else:
        raise SystemExit("unknown fixture " + kind)


main()

"""Checkpoints of random segmentation and speaker-embedding networks in the published layouts, which
the tests convert into the online diariser's two models."""
import os
import sys

import torch

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "mlrt", "python"))
import diarisation_reference as reference  # noqa: E402


def main(out):
    # Random networks of these shapes give one powerset class everywhere; this seed gives a lone speaker.
    torch.manual_seed(2)
    torch.save(reference.lightning(reference.PyanNet().state_dict()), os.path.join(out, "segmentation.bin"))
    torch.save(reference.lightning(reference.WeSpeaker().state_dict()), os.path.join(out, "embedding.bin"))


if __name__ == "__main__":
    main(sys.argv[1])

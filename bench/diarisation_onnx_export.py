"""Random segmentation and embedding networks for the diarisation benchmark: their checkpoints, which
mlrt converts, and ONNX exports of the same networks, which onnxruntime runs."""
import os
import sys

import torch

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "mlrt", "python"))
import diarisation_reference as reference  # noqa: E402


class EmbeddingFromFeatures(torch.nn.Module):
    def __init__(self, network):
        super().__init__()
        self.network = network

    def forward(self, features, weights):
        return self.network.resnet(features, weights)


def save_networks(out):
    """Both checkpoints and the segmentation export; returns the embedding network for its export."""
    segmentation = reference.PyanNet().eval()
    torch.save(reference.lightning(segmentation.state_dict()), os.path.join(out, "segmentation.bin"))
    torch.onnx.export(segmentation, torch.zeros(1, 1, 160000), os.path.join(out, "segmentation.onnx"),
                      input_names=["audio"], output_names=["segments"], opset_version=14)
    embedding = reference.WeSpeaker().eval()
    torch.save(reference.lightning(embedding.state_dict()), os.path.join(out, "embedding.bin"))
    return embedding


def main(out):
    with torch.no_grad():
        embedding = save_networks(out)
        torch.onnx.export(EmbeddingFromFeatures(embedding), (torch.zeros(1, 998, 80), torch.ones(1, 589)),
                          os.path.join(out, "embedding.onnx"), input_names=["fbank_features", "weights"],
                          output_names=["embedding"], opset_version=14)


if __name__ == "__main__":
    main(sys.argv[1])

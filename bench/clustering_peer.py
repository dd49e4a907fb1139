#!/usr/bin/python3
"""Peer of the offline clustering benchmark: clusters the same embeddings with scikit-learn's
agglomerative clustering (or scipy's centroid linkage) and prints the seconds the clustering took,
leaving out start-up, imports and reading the file."""
import sys
import time

import numpy as np
from scipy.cluster.hierarchy import fcluster, linkage
from sklearn.cluster import AgglomerativeClustering


def main():
    path, mode, cut = sys.argv[1], sys.argv[2], float(sys.argv[3])
    raw = np.fromfile(path, dtype="<f8")
    n, d = int(raw[0]), int(raw[1])
    data = raw[2:].reshape(n, d)
    start = time.perf_counter()
    norms = np.linalg.norm(data, axis=1, keepdims=True)
    unit = data / np.where(norms > 0, norms, 1)
    if mode == "sklearn":
        labels = AgglomerativeClustering(n_clusters=None, distance_threshold=cut).fit(unit).labels_
    else:
        labels = fcluster(linkage(unit, method="centroid"), cut, criterion="distance")
    elapsed = time.perf_counter() - start
    print(f"{elapsed:.6f} {len(set(labels))}")


main()

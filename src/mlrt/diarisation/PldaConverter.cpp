/*
 * Converts two npz archives into a model file and a JSON parameter file. convert loads and
 * shape-checks the arrays, rebuilds two covariance matrices from the stored PLDA and solves their
 * generalised eigenproblem. The eigenvectors go into the model and the eigenvalues into the JSON,
 * in matching order, so the two outputs belong together. Tensors are narrowed to float only when
 * they are written.
 */
#include "PldaConverter.h"

#include "CheckpointTensors.h"
#include "DiarisationFamilies.h"
#include "LicensedSource.h"

#include "mlrt/ConverterSupport.h"
#include "mlrt/torch/NpzArchive.h"

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include <cstring>

namespace mlrt::PldaConverter {

namespace {

using namespace DiarisationFamilies;
using Matrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Encodes the floats' bytes as they lie in memory, three at a time, padding the end with '='. On a
// little-endian machine the single value 1.0 is the bytes 00 00 80 3f and becomes "AACAPw==".
std::string base64(const std::vector<float>& values)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const uint32_t chunk = uint32_t(bytes[i]) << 16 | (i + 1 < bytes.size() ? uint32_t(bytes[i + 1]) << 8 : 0u) |
                               (i + 2 < bytes.size() ? uint32_t(bytes[i + 2]) : 0u);
        text += alphabet[(chunk >> 18) & 63];
        text += alphabet[(chunk >> 12) & 63];
        text += i + 1 < bytes.size() ? alphabet[(chunk >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? alphabet[chunk & 63] : '=';
    }
    return text;
}

Result<Matrix> matrix(const std::map<std::string, StoredTensor>& arrays, const std::string& file, const std::string& name,
                      std::vector<int64_t> shape)
{
    auto found = arrays.find(name);
    if (found == arrays.end())
        return Error{Error::Code::invalidModel, file + " has no array " + name};
    // The shape must match exactly, including the number of dimensions; a one-dimensional array
    // then becomes a single column.
    if (found->second.shape() != shape)
        return Error{Error::Code::invalidModel, "Array " + name + " of " + file + " has shape " + found->second.shapeText()};
    const std::vector<double> values = found->second.toDouble();
    const int64_t rows = shape[0];
    const int64_t columns = shape.size() > 1 ? shape[1] : 1;
    // The map only points into the local values, so the returned Matrix has to be a copy.
    return Matrix(Eigen::Map<const Matrix>(values.data(), rows, columns));
}

// Walks the storage directly, which is row-major by the Matrix alias, so the last index varies
// fastest.
std::vector<float> floats(const Matrix& m)
{
    std::vector<float> values(size_t(m.size()));
    for (Eigen::Index i = 0; i < m.size(); ++i)
        values[size_t(i)] = float(m.data()[i]);
    return values;
}

}

Status convert(const std::string& transformNpz, const std::string& pldaNpz, const std::string& folder,
               const std::string& parametersJson)
{
    auto transform = NpzArchive::open(transformNpz);
    if (!transform)
        return transform.error();
    auto plda = NpzArchive::open(pldaNpz);
    if (!plda)
        return plda.error();
    Result<Matrix> mean1 = matrix(transform.value(), transformNpz, "mean1", {embeddingSize});
    Result<Matrix> mean2 = matrix(transform.value(), transformNpz, "mean2", {rhoSize});
    Result<Matrix> lda = matrix(transform.value(), transformNpz, "lda", {embeddingSize, rhoSize});
    Result<Matrix> mu = matrix(plda.value(), pldaNpz, "mu", {rhoSize});
    Result<Matrix> tr = matrix(plda.value(), pldaNpz, "tr", {rhoSize, rhoSize});
    Result<Matrix> psi = matrix(plda.value(), pldaNpz, "psi", {rhoSize});
    // Nothing is unpacked until all six arrays have loaded; the first failure in this order is
    // reported.
    for (const auto* part : {&mean1, &mean2, &lda, &mu, &tr, &psi})
        if (!*part)
            return part->error();
    // The variances are inverted below, and a zero would have no inverse.
    if ((psi.value().array() <= 0.0).any())
        return Error{Error::Code::invalidModel, "The PLDA variances of " + pldaNpz + " are not all positive"};
    const Matrix& t = tr.value();
    // With T the stored transform, these are the covariances that T maps to the identity and to
    // diag(psi). The eigenvalues therefore equal psi up to rounding, and the eigenvectors, scaled
    // so that the within-speaker covariance becomes the identity, span the same directions as T's
    // rows.
    const Matrix within = (t.transpose() * t).inverse();
    const Matrix between = ((t.transpose() * psi.value().col(0).cwiseInverse().asDiagonal()) * t).inverse();
    Eigen::GeneralizedSelfAdjointEigenSolver<Matrix> solver(between, within);
    if (solver.info() != Eigen::Success)
        return Error{Error::Code::invalidModel, "The PLDA of " + pldaNpz + " has no solvable eigenproblem"};
    // Largest variance first; the transform's rows are the matching eigenvectors.
    const Eigen::Index n = rhoSize;
    Matrix rotation(n, n);
    std::vector<float> variances(static_cast<size_t>(n));
    for (Eigen::Index k = 0; k < n; ++k) {
        // Eigen returns eigenvalues in ascending order, so both are read from the far end: a psi
        // of 2, 5, 3 comes back as 2, 3, 5 and is stored as 5, 3, 2. Reversing only one would pair
        // variances with the wrong rows.
        rotation.row(k) = solver.eigenvectors().col(n - 1 - k).transpose();
        variances[size_t(k)] = float(solver.eigenvalues()(n - 1 - k));
    }
    Result<LicensedSource> source = LicensedSource::of({transformNpz, pldaNpz}, "CC-BY-4.0");
    if (!source)
        return source.error();
    const std::vector<TensorSpec> specs = DiarisationFamilies::tensors(pldaRho);
    GgufModelWriter writer(DiarisationFamilies::description(pldaRho, true), specs.size());
    source.value().addTo(writer);
    // The shapes passed below name the fastest-varying dimension first. Transposing puts the
    // embedding dimension there, which ggml_mul_mat needs to multiply an embedding by lda.
    const Matrix ldaTransposed = lda.value().transpose();
    CheckpointTensors::add(writer, "mean1", {embeddingSize}, floats(mean1.value()));
    CheckpointTensors::add(writer, "lda", {embeddingSize, rhoSize}, floats(ldaTransposed));
    CheckpointTensors::add(writer, "mean2", {rhoSize}, floats(mean2.value()));
    CheckpointTensors::add(writer, "plda.mu", {rhoSize}, floats(mu.value()));
    CheckpointTensors::add(writer, "plda.transform", {rhoSize, rhoSize}, floats(rotation));
    if (Status written = ConverterSupport::writeModel(writer, folder + "/coremldata.bin"); !written)
        return written;
    nlohmann::json parameters;
    // Entry k is the variance along row k of plda.transform.
    parameters["tensors"]["psi"]["data_base64"] = base64(variances);
    parameters["tensors"]["psi"]["shape"] = {n};
    parameters["tensors"]["psi"]["dtype"] = "float32";
    return ConverterSupport::writeText(parametersJson, parameters.dump(2));
}

}

/*
 * Stands in for real models in decoder tests with two families whose outputs can be predicted by
 * hand. Each make builds a description and a family from the same sizes and wraps both in an
 * mlrt::Model; the loop under test then calls predict, which must produce the names and shapes the
 * description declares. The decoder also records its inputs in a vector that the test shares
 * through the handle make returns. The prefill family keeps no record and ignores its inputs.
 */
#pragma once

#include "mlrt/Float16.h"
#include "mlrt/Model.h"
#include "mlrt/ModelFamily.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// A text decoder that replays given logits: a script maps the fed token and its position to the logits
// of that step. Each step's key and value updates hold position + 1 and token + 1, and its alignment row
// is one-hot at the frame the script names, so tests can see where the loop copied them.
class ScriptedDecoderFamily : public mlrt::ModelFamily {
public:
    // The defaults are small so that a test can check whole arrays. The encoder embedding width is
    // not among them: description fixes it at 8, independent of embed.
    struct Dimensions {
        int64_t embed = 4;
        int64_t length = 32;      // cache positions L
        int64_t frames = 20;      // encoder frames F
        int64_t vocabulary = 51865;
    };
    // What one prediction was given.
    struct Seen {
        int64_t token = 0;
        int64_t position = 0;
        std::vector<int> updateMask;
        std::vector<float> paddingMask;
    };
    using Script = std::function<std::vector<float>(int64_t token, int64_t position)>;
    using Frame = std::function<int64_t(int64_t position)>;

    ScriptedDecoderFamily(Dimensions d, Script script, Frame frame) : m_d(d), m_script(std::move(script)), m_frame(std::move(frame)) {}

    // Static because make needs the description before the family is handed over. A name or shape
    // changed here must change in predict too, which builds the outputs by hand.
    static mlrt::ModelDescription description(const Dimensions& d)
    {
        using mlrt::ElementType;
        const auto f = [](const char* name, ElementType type, std::vector<int64_t> shape) {
            return mlrt::FeatureDescription{name, type, std::move(shape)};
        };
        mlrt::ModelDescription description;
        description.family = "test.scripted_decoder";
        description.inputs = {f("input_ids", ElementType::int32, {1}), f("cache_length", ElementType::int32, {1}),
                              f("key_cache", ElementType::float16, {1, d.embed, 1, d.length}),
                              f("value_cache", ElementType::float16, {1, d.embed, 1, d.length}),
                              f("kv_cache_update_mask", ElementType::int32, {1, d.length}),
                              f("encoder_output_embeds", ElementType::float16, {1, 8, 1, d.frames}),
                              f("decoder_key_padding_mask", ElementType::float16, {1, d.length})};
        description.outputs = {f("logits", ElementType::float32, {1, 1, d.vocabulary}),
                               f("key_cache_updates", ElementType::float16, {1, d.embed, 1, 1}),
                               f("value_cache_updates", ElementType::float16, {1, d.embed, 1, 1}),
                               f("alignment_heads_weights", ElementType::float16, {1, d.frames})};
        return description;
    }

    // The model and a handle on what it saw.
    static std::pair<mlrt::Model, std::shared_ptr<std::vector<Seen>>> make(Dimensions d, Script script,
                                                                           Frame frame = [](int64_t p) { return p; })
    {
        auto family = std::make_unique<ScriptedDecoderFamily>(d, std::move(script), std::move(frame));
        // Taken before the move on the next line, after which the local pointer is null.
        auto seen = family->m_seen;
        return {mlrt::Model::fromFamily(description(d), std::move(family)), seen};
    }

    // Reads the token and its position, records them with both masks, then asks the script for the
    // logits and the frame function for the alignment.
    mlrt::Result<mlrt::DictionaryFeatureProvider> predict(const mlrt::FeatureProvider& inputs) override
    {
        Seen seen;
        seen.token = int64_t(inputs.featureValue("input_ids")->multiArray().value(0));
        seen.position = int64_t(inputs.featureValue("cache_length")->multiArray().value(0));
        const mlrt::MultiArray update = inputs.featureValue("kv_cache_update_mask")->multiArray();
        const mlrt::MultiArray padding = inputs.featureValue("decoder_key_padding_mask")->multiArray();
        // Both masks are declared as {1, length}, so flat index i is cache position i.
        for (int64_t i = 0; i < m_d.length; ++i) {
            seen.updateMask.push_back(int(update.value(i)));
            seen.paddingMask.push_back(float(padding.value(i)));
        }
        {
            // The lock orders concurrent predictions among themselves. The test reads the same
            // vector through its handle without the lock, so it should look when no prediction is
            // running.
            std::lock_guard lock(m_mutex);
            m_seen->push_back(seen);
        }
        auto logits = mlrt::MultiArray::make({1, 1, m_d.vocabulary}, mlrt::ElementType::float32).value();
        const std::vector<float> row = m_script(seen.token, seen.position);
        // The script may return a row of another length: a short or empty one leaves the remaining
        // logits as they were created, and entries past the vocabulary are ignored.
        for (int64_t i = 0; i < m_d.vocabulary && i < int64_t(row.size()); ++i)
            logits.setValue(i, row[size_t(i)]);
        auto keys = mlrt::MultiArray::make({1, m_d.embed, 1, 1}, mlrt::ElementType::float16).value();
        auto values = mlrt::MultiArray::make({1, m_d.embed, 1, 1}, mlrt::ElementType::float16).value();
        // Adding 1 makes position 0 and token 0 write 1, which differs from a zero cache slot.
        // Half precision holds whole numbers exactly up to 2048, so large tokens are rounded:
        // token 50258 gives 50259, whose nearest float16 is 50272.
        keys.fill(double(seen.position + 1));
        values.fill(double(seen.token + 1));
        auto alignment = mlrt::MultiArray::make({1, m_d.frames}, mlrt::ElementType::float16).value();
        // Frames past the end land on the last one: with the default frame function and 20 frames,
        // positions 19 to 31 all mark frame 19. There is no lower bound, so a frame function must
        // not return a negative number.
        alignment.setValue(std::min(m_frame(seen.position), m_d.frames - 1), 1.0);
        return mlrt::DictionaryFeatureProvider({{"logits", mlrt::FeatureValue(logits)},
                                                {"key_cache_updates", mlrt::FeatureValue(keys)},
                                                {"value_cache_updates", mlrt::FeatureValue(values)},
                                                {"alignment_heads_weights", mlrt::FeatureValue(alignment)}});
    }

private:
    Dimensions m_d;
    Script m_script;
    Frame m_frame;
    std::mutex m_mutex;
    // Shared ownership lets the test read the record even after the model that owns the family is
    // gone.
    std::shared_ptr<std::vector<Seen>> m_seen = std::make_shared<std::vector<Seen>>();
};

// A prefill model whose three positions hold 100 + position in every component of keys and values.
class ScriptedPrefillFamily : public mlrt::ModelFamily {
public:
    explicit ScriptedPrefillFamily(int64_t embed) : m_embed(embed) {}

    static mlrt::Model make(int64_t embed)
    {
        mlrt::ModelDescription description;
        description.family = "test.scripted_prefill";
        description.inputs = {{"task", mlrt::ElementType::int32, {1}}, {"language", mlrt::ElementType::int32, {1}}};
        description.outputs = {{"key_cache_prefill", mlrt::ElementType::float16, {1, embed, 1, 3}},
                               {"value_cache_prefill", mlrt::ElementType::float16, {1, embed, 1, 3}}};
        return mlrt::Model::fromFamily(description, std::make_unique<ScriptedPrefillFamily>(embed));
    }

    // The task and language inputs are declared but do not affect the result, so a test can tell
    // prefilled cache slots by value alone: 100 to 102 lie above the decoder's key values, which
    // reach 32 at the default length.
    mlrt::Result<mlrt::DictionaryFeatureProvider> predict(const mlrt::FeatureProvider&) override
    {
        auto keys = mlrt::MultiArray::make({1, m_embed, 1, 3}, mlrt::ElementType::float16).value();
        for (int64_t e = 0; e < m_embed; ++e)
            for (int64_t p = 0; p < 3; ++p)
                keys.setValueAt({0, e, 0, p}, double(100 + p));
        // One array serves under both names, so a test cannot tell prefilled keys from prefilled
        // values by their content.
        return mlrt::DictionaryFeatureProvider(
            {{"key_cache_prefill", mlrt::FeatureValue(keys)}, {"value_cache_prefill", mlrt::FeatureValue(keys)}});
    }

private:
    int64_t m_embed;
};

/*
 * Holds the per-provider facts of the AI service page in one table, so that cards and the "Add"
 * menu need no provider checks of their own. of() maps a provider to its profile, and
 * availableProviders() filters on that profile's offered flag. Fixed model lists are kept apart in
 * presetModels() and matter for providers whose control is presetMenu.
 */
#include "ui/settings/AIProviderProfile.h"

#include "ui/settings/LocalModelServer.h"

AIProviderProfile AIProviderProfile::of(AIProviderType provider)
{
    using Control = ModelControl;
    switch (provider) {
    case AIProviderType::apple:
        // The field defaults apply: not offered, no icon, no URL or key row, and a text field for
        // the model.
        return {};
    case AIProviderType::vantreel:
        // Values follow the order of the struct's fields: offered, icon, URL row, model control,
        // key row, default URL, default model. Reordering the fields would silently change these
        // rows. This provider is not offered by "Add", yet a card for an existing instance still
        // gets its icon and menu.
        return {false, "vantreel", false, Control::presetMenu, false, {}, {}};
    case AIProviderType::openAI:
        return {true, "chatgpt", false, Control::presetMenu, true, {}, "gpt-4o-mini"};
    case AIProviderType::google:
        return {true, "gemini", false, Control::presetMenu, true, {}, "gemini-1.5-flash"};
    case AIProviderType::deepseek:
        return {true, "deepseek", false, Control::presetMenu, true, {}, "deepseek-chat"};
    case AIProviderType::ollama:
        // A local server has an editable address and no key, and its models are fetched from it,
        // so there is no default model to name.
        return {true, "ollama", true, Control::fetchedMenu, false, LocalModelServer::ollama().defaultBase, {}};
    case AIProviderType::lmstudio:
        return {true, "lmstudio", true, Control::fetchedMenu, false, LocalModelServer::lmStudio().defaultBase, {}};
    case AIProviderType::custom:
        return {true, "custom", true, Control::textField, true, {}, {}};
    }
    // Reached only by a value outside the enumerators. Leaving out a default label lets the
    // compiler warn when a new provider has no row.
    return {};
}

QList<AIProviderType> AIProviderProfile::availableProviders()
{
    QList<AIProviderType> offered;
    for (AIProviderType provider : allCases<AIProviderType>())
        if (of(provider).offered)
            offered.append(provider);
    return offered;
}

QStringList AIProviderProfile::presetModels(AIProviderType provider)
{
    switch (provider) {
    // Where of() names a default model for a preset provider, that model has to be in its list
    // here. Otherwise the card of a new instance would find no matching entry and have index -1.
    case AIProviderType::openAI:
        return {"gpt-5", "gpt-5-mini", "gpt-5-nano", "gpt-4o-mini", "gpt-4o", "gpt-4.1", "gpt-4.1-mini",
                "gpt-3.5-turbo", "gpt-3.5-turbo-16k"};
    case AIProviderType::google:
        return {"gemini-2.5-pro", "gemini-2.5-flash", "gemini-2.5-flash-lite", "gemini-2.0-flash",
                "gemini-2.0-flash-lite", "gemini-1.5-flash", "gemini-1.5-flash-8b", "gemini-1.5-pro"};
    case AIProviderType::deepseek:
        return {"deepseek-chat", "deepseek-reasoner"};
    case AIProviderType::vantreel:
        return {"gpt-3.5-turbo-instruct", "gpt-3.5-turbo-instruct-0914", "o4-mini", "o4-mini-2025-04-16", "o3",
                "o3-mini", "o3-mini-2025-01-31", "o3-2025-04-16", "o1", "o1-2024-12-17", "o1-mini",
                "o1-mini-2024-09-12", "gpt-5", "gpt-5-2025-08-07", "gpt-5-mini", "gpt-5-mini-2025-08-07",
                "gpt-5-nano", "gpt-5-nano-2025-08-07", "gpt-5-chat-latest", "gpt-4.1", "gpt-4.1-2025-04-14",
                "gpt-4.1-mini", "gpt-4.1-mini-2025-04-14", "gpt-4.1-nano", "gpt-4.1-nano-2025-04-14", "gpt-4o",
                "gpt-4o-2024-05-13", "gpt-4o-2024-08-06", "gpt-4o-2024-11-20", "gpt-4o-mini",
                "gpt-4o-mini-2024-07-18", "gpt-4o-audio-preview", "gpt-4o-audio-preview-2024-10-01",
                "gpt-4o-audio-preview-2024-12-17", "gpt-4o-audio-preview-2025-06-03", "gpt-4o-mini-audio-preview",
                "gpt-4o-mini-audio-preview-2024-12-17", "gpt-4o-mini-search-preview",
                "gpt-4o-mini-search-preview-2025-03-11", "gpt-4o-search-preview",
                "gpt-4o-search-preview-2025-03-11", "gpt-4", "gpt-4-0613", "gpt-4-0314", "gpt-4-0125-preview",
                "gpt-4-1106-preview", "gpt-4-turbo", "gpt-4-turbo-preview", "gpt-4-turbo-2024-04-09",
                "gpt-3.5-turbo", "gpt-3.5-turbo-16k", "gpt-3.5-turbo-0125", "gpt-3.5-turbo-1106", "gpt-audio",
                "gpt-audio-2025-08-28", "gpt-audio-mini", "gpt-audio-mini-2025-10-06", "chatgpt-4o-latest"};
    // Providers with a fetched menu or a text field have no fixed list.
    default:
        return {};
    }
}

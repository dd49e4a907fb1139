#pragma once

#include "model/AIProviderType.h"

#include <QString>
#include <QStringList>

// How the AI Service page treats one provider: whether "Add" offers it, its icon, which rows its card
// shows, the model menu it offers and what a new instance of it starts with.
struct AIProviderProfile {
    enum class ModelControl { presetMenu, fetchedMenu, textField };

    bool offered = false;
    QString icon;
    bool hasUrlRow = false;
    ModelControl modelControl = ModelControl::textField;
    bool hasKeyRow = false;
    QString defaultUrl;
    QString defaultModel;

    static AIProviderProfile of(AIProviderType provider);
    // The providers "Add" offers, in declaration order.
    static QList<AIProviderType> availableProviders();
    // The model menu of a provider with a fixed list, in menu order; empty for the others.
    static QStringList presetModels(AIProviderType provider);
};

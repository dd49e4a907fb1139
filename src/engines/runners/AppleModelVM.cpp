/*
 * Publishes the speech engine's built-in model row together with the languages that can be used on
 * this system. The constructor builds a template row and queues loadModels(), which makes fresh
 * copies of the templates, publishes them through setModels() and then releases the copies it
 * replaced. Parenthood decides that release, so a row must keep this object as its parent to be
 * cleaned up here.
 */
#include "engines/runners/AppleModelVM.h"

#include "engines/runners/AppleTranscribeVM.h"
#include "engines/runners/PocketSphinxModels.h"
#include "model/LanguageUtils.h"
#include "model/PlatformNames.h"

namespace {

// The row's languages whose speech models this system has installed; read again each time the row is
// published, so a model package installed meanwhile is offered.
QStringList installedLanguages(const QString& rowId)
{
    // The locales are read once per row; the codes come out in the order of whisperLanguages().
    // The code "no" is offered when "nb-NO" is installed and the language lists this row's id.
    const QStringList locales = PocketSphinxModels::system().installedLocales();
    QStringList codes;
    for (const LanguageOption& option : LanguageUtils::whisperLanguages())
        if (option.forModels.contains(rowId) && locales.contains(AppleTranscribeVM::localeForLanguage(option.id)))
            codes.append(option.id);
    return codes;
}

SottovoxModel* builtInRow(const QString& id, const QString& name, const QString& volumn, const QString& desc,
                          const QString& filename, QObject* owner)
{
    auto* row = new SottovoxModel(id, name, volumn, desc, filename, true, std::nullopt, ModelType::apple);
    row->setOfferedLanguages(installedLanguages(id));
    // loadModels() recognises its own rows by this parent.
    row->setParent(owner);
    return row;
}

} // namespace

AppleModelVM::AppleModelVM(ModelContext& modelContext, QObject* parent) : EngineModelCatalogue(modelContext, parent)
{
    m_initialModels << builtInRow(
        QStringLiteral("apple_on_device"), PlatformNames::forThisSystem(QStringLiteral("Apple On-Device")),
        QStringLiteral("Built-in"),
        PlatformNames::forThisSystem(QStringLiteral(
            "Built-in macOS speech recognition. Fast, private, and works offline. Supports multiple languages "
            "including English, Chinese, Japanese, Korean, Spanish, French, German, and 20+ more.")),
        QStringLiteral("apple_speech"), this);
    QMetaObject::invokeMethod(this, &AppleModelVM::loadModels, Qt::QueuedConnection);
}

void AppleModelVM::loadModels()
{
    // The old list is taken before publishing, and its rows are still alive while the new ones are
    // made. The pointers therefore differ, and setModels() sees a change even when the texts are
    // the same.
    const QList<SottovoxModel*> previous = models();
    QList<SottovoxModel*> rows;
    for (const SottovoxModel* initial : m_initialModels)
        rows << builtInRow(initial->id(), initial->name(), initial->volumn(), initial->desc().value_or(QString()),
                           initial->filename(), this);
    setModels(rows);
    // Rows published by others stay theirs; only this catalogue's own copies are released.
    for (SottovoxModel* row : previous)
        if (row->parent() == this)
            row->deleteLater();
}

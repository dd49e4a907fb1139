/*
 * Turns the rows of three model catalogues into one list of cards and tracks the chosen row and
 * whether a download runs. A change in any catalogue throws the list away and builds it anew, so a
 * card is short-lived while the selection outlasts it. Initial choice, download start, download
 * end and rebuild all pass through setSelection(), which stores the state and marks the matching
 * cards as preparing.
 */
#include "ui/shell/OnboardingVM.h"

#include "engines/runners/EngineModelCatalogue.h"
#include "engines/runners/PocketSphinxModels.h"
#include "model/SottovoxModel.h"
#include "model/SystemSettingVM.h"
#include "ui/shell/ModelDownloads.h"
#include "ui/shell/OnboardingCard.h"

#include <algorithm>
#include <utility>

namespace {

SottovoxModel* firstDownloaded(const QList<SottovoxModel*>& rows)
{
    const auto found = std::find_if(rows.begin(), rows.end(), [](SottovoxModel* row) { return row->isDownloaded(); });
    return found == rows.end() ? nullptr : *found;
}

} // namespace

OnboardingVM::OnboardingVM(EngineModelCatalogue& sottovoxModelVM, EngineModelCatalogue& marlowaveModelVM,
                           EngineModelCatalogue& whisperCppModelVM, SystemSettingVM& systemSettingVM,
                           ModelDownloads& downloads, QObject* parent)
    : QObject(parent), m_sottovoxModelVM(sottovoxModelVM), m_marlowaveModelVM(marlowaveModelVM),
      m_whisperCppModelVM(whisperCppModelVM), m_systemSettingVM(systemSettingVM), m_downloads(downloads)
{
    // The catalogues are connected before the first build, and each later change takes the same
    // path as that build.
    for (EngineModelCatalogue* catalogue : {&sottovoxModelVM, &marlowaveModelVM, &whisperCppModelVM})
        connect(catalogue, &EngineModelCatalogue::modelsChanged, this, &OnboardingVM::rebuildCards);
    rebuildCards();
}

bool OnboardingVM::anyDownloaded() const
{
    // Asks the catalogues and not the cards, so a downloaded row without a card, such as one that
    // is not recommended, counts too.
    return firstDownloaded(m_sottovoxModelVM.models()) || firstDownloaded(m_marlowaveModelVM.models())
        || firstDownloaded(m_whisperCppModelVM.models());
}

QString OnboardingVM::welcomeHint() const
{
    if (PocketSphinxModels::system().installedLocales().isEmpty())
        return QStringLiteral("Download a model to get started");
    return QStringLiteral("Start now with the on-device recogniser, or download a model for better transcripts");
}

SottovoxModel* OnboardingVM::findTinyModel() const
{
    const QList<SottovoxModel*> rows = m_sottovoxModelVM.models();
    const auto found = std::find_if(rows.begin(), rows.end(), [](SottovoxModel* row) { return row->id() == "tiny"; });
    return found == rows.end() ? nullptr : *found;
}

void OnboardingVM::rebuildCards()
{
    // The views let go of the old cards when they hear of the new ones, so those go later.
    const QList<OnboardingCard*> old = std::exchange(m_cards, {});
    // The loops below do not skip this row, so a tiny row that is also recommended gets two cards.
    if (SottovoxModel* tiny = findTinyModel())
        m_cards.append(new OnboardingCard(*tiny, ModelType::whisper, true, this));
    for (SottovoxModel* row : m_sottovoxModelVM.models()) {
        if (row->recommended())
            m_cards.append(new OnboardingCard(*row, ModelType::whisper, false, this));
    }
    for (SottovoxModel* row : m_marlowaveModelVM.models()) {
        if (row->recommended())
            m_cards.append(new OnboardingCard(*row, ModelType::marlowave, false, this));
    }
    for (SottovoxModel* row : m_whisperCppModelVM.models())
        m_cards.append(new OnboardingCard(*row, ModelType::whisperCpp, false, this));
    // Any row's download state moves the footer between its two buttons.
    for (OnboardingCard* card : m_cards) {
        // The count includes the card itself, hence the test for more than one: with titles A, A
        // and B, both A cards count 2 and show their engine, while B counts 1 and does not. This
        // needs the finished list, so it cannot move into the loops that append.
        card->setShowsEngine(std::count_if(m_cards.begin(), m_cards.end(), [card](const OnboardingCard* other) {
                                 return other->title() == card->title();
                             }) > 1);
        connect(card, &OnboardingCard::changed, this, &OnboardingVM::cardsChanged);
    }
    // Passes the stored values back unchanged: no selectionChanged follows, but the new cards get
    // the preparing mark that the old ones carried.
    setSelection(m_selectedModel, m_isDownloading);
    emit cardsChanged();
    for (OnboardingCard* card : old)
        card->deleteLater();
}

void OnboardingVM::selectInitialModel()
{
    // A row already on disk wins, looked for catalogue by catalogue in this order. With none on
    // disk the choice falls to tiny, and if that is absent too the selection becomes null.
    SottovoxModel* initial = firstDownloaded(m_sottovoxModelVM.models());
    if (!initial)
        initial = firstDownloaded(m_marlowaveModelVM.models());
    if (!initial)
        initial = firstDownloaded(m_whisperCppModelVM.models());
    if (!initial)
        initial = findTinyModel();
    // The sheet can be shown again while a download runs, so the flag is carried over and not
    // reset.
    setSelection(initial, m_isDownloading);
}

void OnboardingVM::startModelDownload(OnboardingCard* card)
{
    if (!card || !card->row() || card->control() == QLatin1String("unavailable"))
        return;
    // Held apart from the card, because a rebuild during the download deletes the card. The
    // guarded pointer turns null if the row itself is deleted.
    QPointer<SottovoxModel> row = card->row();
    // Set before the download begins, so that a completion arriving at once would still have the
    // last word on the flag.
    setSelection(row, true);
    // The sheet may be gone when the download ends; the default model is set all the same.
    m_downloads.download(*row, card->engine(), [self = QPointer<OnboardingVM>(this), settings = QPointer<SystemSettingVM>(&m_systemSettingVM), row] {
        // If the row is gone or not on disk when the handler runs, the default model stays as it
        // was.
        if (row && row->isDownloaded() && settings) {
            settings->setDefaultModelID(row->id());
            settings->scheduleSave();
        }
        // Clears the flag but keeps whatever row is selected by now, which need not be the one
        // that was downloaded.
        if (self)
            self->setSelection(self->m_selectedModel, false);
    });
}

void OnboardingVM::cancelModelDownload(OnboardingCard* card)
{
    // The downloading flag is not touched here; it falls when the handler given to download()
    // runs.
    if (card && card->row())
        m_downloads.cancel(*card->row(), card->engine());
}

void OnboardingVM::closeOnboarding()
{
    emit closeRequested();
}

void OnboardingVM::setSelection(SottovoxModel* row, bool isDownloading)
{
    // Compared before the members are overwritten, so setting the same state twice emits once.
    const bool changed = m_selectedModel != row || m_isDownloading != isDownloading;
    m_selectedModel = row;
    m_isDownloading = isDownloading;
    // Runs even when nothing changed, since the cards may be new. Matching by id marks both cards
    // of a row that is shown twice.
    for (OnboardingCard* card : m_cards)
        card->setPreparing(isDownloading && row && card->row() && card->row()->id() == row->id());
    if (changed)
        emit selectionChanged();
}

/*
 * Turns the command line into transcription options, a request for help, or a usage error worded
 * for the user. One pass goes from left to right, trying each argument as an input, a flag and
 * then an option with a value, whose text goes to a reader that either stores it or returns the
 * error. The first error ends the parse. Rules that tie options to each other are checked after
 * the pass, so they hold in whatever order the options were given.
 */
#include "cli/TranscribeArguments.h"

#include "cli/EngineNames.h"
#include "processing/SubtitleRuleSettings.h"

#include <QRegularExpression>

namespace {

constexpr int maxThreads = 512;
// The reflow sheet's range of characters per line.
constexpr int shortestLine = 20;
constexpr int longestLine = 120;

struct FormatName {
    ExportFormat format;
    const char* name;
};

// The one table for both directions, name to format and format to name. A format without a row
// here can neither be asked for nor named.
constexpr FormatName formatNames[] = {
    {ExportFormat::plainText, "txt"}, {ExportFormat::srt, "srt"},      {ExportFormat::vtt, "vtt"},
    {ExportFormat::json, "json"},     {ExportFormat::csv, "csv"},      {ExportFormat::markdown, "md"},
    {ExportFormat::pdf, "pdf"},       {ExportFormat::docx, "docx"},
};

using UsageError = TranscribeArguments::UsageError;

// Replaces the default format and any earlier --format instead of adding to them. "srt, vtt,srt"
// gives srt and vtt: spaces are trimmed and the repeat is dropped, which keeps OutputPlan from
// taking one input for two. An empty entry, as in "srt,", matches no name and is refused.
std::optional<UsageError> readFormats(const QString& value, TranscribeOptions& options)
{
    options.formats.clear();
    for (const QString& name : value.split(',')) {
        const std::optional<ExportFormat> format = TranscribeArguments::formatNamed(name.trimmed());
        if (!format)
            return UsageError{"--format: unknown format \"" + name + "\" (txt, srt, vtt, json, csv, md, pdf)"};
        if (!options.formats.contains(*format))
            options.formats.append(*format);
    }
    return std::nullopt;
}

std::optional<UsageError> readShard(const QString& value, TranscribeOptions& options)
{
    // At most nine digits a side, so toInt() cannot overflow: 999999999 still fits an int.
    static const QRegularExpression form(QStringLiteral("^(\\d{1,9})/(\\d{1,9})$"));
    const QRegularExpressionMatch match = form.match(value);
    if (!match.hasMatch())
        return UsageError{"--shard: \"" + value + "\" is not K/N (for example 0/4)"};
    const int part = match.captured(1).toInt();
    const int parts = match.captured(2).toInt();
    // Parts count from 0, so 0/4 to 3/4 pass while 4/4 and 0/0 are refused.
    if (parts < 1 || part >= parts)
        return UsageError{QString("--shard: part %1 of %2 is out of range (0 to N-1, N at least 1)").arg(part).arg(parts)};
    options.shard = Shard{part, parts};
    return std::nullopt;
}

std::optional<UsageError> readThreads(const QString& value, TranscribeOptions& options)
{
    bool number = false;
    const int threads = value.toInt(&number);
    // The flag is false for text that is no number and for one too large for an int, so both get
    // the same message as a number out of range.
    if (!number || threads < 1 || threads > maxThreads)
        return UsageError{QString("--threads must be a whole number from 1 to %1").arg(maxThreads)};
    options.threads = threads;
    return std::nullopt;
}

std::optional<UsageError> readTextMode(const QString& value, TranscribeOptions& options)
{
    if (value == QLatin1String("text"))
        options.exportOptions.textExportMode = TextExportMode::full;
    else if (value == QLatin1String("segments"))
        options.exportOptions.textExportMode = TextExportMode::segmented;
    else
        return UsageError{"--text-mode: \"" + value + "\" is neither text nor segments"};
    return std::nullopt;
}

std::optional<UsageError> readLineLength(const QString& value, TranscribeOptions& options)
{
    bool number = false;
    const int length = value.toInt(&number);
    if (!number || length < shortestLine || length > longestLine)
        return UsageError{QString("--max-line-length must be a whole number from %1 to %2").arg(shortestLine).arg(longestLine)};
    options.maxLineLength = length;
    return std::nullopt;
}

std::optional<UsageError> readMaxLines(const QString& value, TranscribeOptions& options)
{
    bool number = false;
    const int lines = value.toInt(&number);
    // The check and the message take their limits from the same range, so they cannot disagree.
    const SubtitleRuleSettings::Range range = SubtitleRuleSettings::lines;
    if (!number || lines < range.lowest || lines > range.highest)
        return UsageError{QString("--max-lines must be a whole number from %1 to %2").arg(range.lowest).arg(range.highest)};
    options.maxLines = lines;
    return std::nullopt;
}

std::optional<UsageError> readMaxCps(const QString& value, TranscribeOptions& options)
{
    static const QRegularExpression form(QStringLiteral("^\\d{1,2}(\\.\\d{1,2})?$"));
    const double cps = value.toDouble();
    const SubtitleRuleSettings::Range range = SubtitleRuleSettings::charactersPerSecond;
    if (!form.match(value).hasMatch() || cps < range.lowest || cps > range.highest)
        return UsageError{QString("--max-cps must be a number of characters a second from %1 to %2")
                              .arg(range.lowest)
                              .arg(range.highest)};
    options.maxCharactersPerSecond = cps;
    return std::nullopt;
}

std::optional<UsageError> readShift(const QString& value, TranscribeOptions& options)
{
    // The sign is optional and the nine digits keep the result within an int, so toInt() needs no
    // check of its own.
    static const QRegularExpression form(QStringLiteral("^[+-]?\\d{1,9}$"));
    if (!form.match(value).hasMatch())
        return UsageError{"--shift-ms: \"" + value + "\" is not a whole number of milliseconds (for example -1500 or 250)"};
    options.shiftMs = value.toInt();
    return std::nullopt;
}

// Seconds as a decimal number: an offset from 0, a duration above 0.
std::optional<UsageError> readSeconds(const QString& name, const QString& value, TranscribeOptions& options)
{
    // The pattern has no place for a sign, which keeps offsets from going below 0, and allows
    // three decimals, so a millisecond is the finest step.
    static const QRegularExpression form(QStringLiteral("^\\d{1,7}(\\.\\d{1,3})?$"));
    // The name decides both the lower bound and the field written below: "0" is a valid offset but
    // not a valid duration. Any name other than --offset counts as the duration, so the caller
    // must pass only these two.
    const bool offset = name == QLatin1String("--offset");
    const double seconds = value.toDouble();
    if (!form.match(value).hasMatch() || (!offset && seconds <= 0))
        return UsageError{name + ": \"" + value + "\" is not " + (offset ? "a" : "a positive")
                          + " number of seconds (for example 90 or 1.5)"};
    (offset ? options.offset : options.duration) = seconds;
    return std::nullopt;
}

std::optional<UsageError> readOutputName(const QString& value, TranscribeOptions& options)
{
    // A slash, "." or ".." would lead to another folder or name a folder itself. An empty name is
    // refused earlier, in readValued.
    if (value.contains('/') || value == QLatin1String(".") || value == QLatin1String(".."))
        return UsageError{"--output-name: \"" + value + "\" is not a file name; --out chooses the folder"};
    options.outputName = value;
    return std::nullopt;
}

std::optional<UsageError> readTask(const QString& value, TranscribeOptions& options)
{
    if (value != QLatin1String("transcribe") && value != QLatin1String("translate"))
        return UsageError{"--task: \"" + value + "\" is neither transcribe nor translate"};
    options.translateTask = value == QLatin1String("translate");
    return std::nullopt;
}

// Called straight from parse and not through readValued, because the value of --speakers may be
// left out.
std::optional<UsageError> readSpeakers(const QString& value, TranscribeOptions& options)
{
    if (value != QLatin1String("online") && value != QLatin1String("offline"))
        return UsageError{"--speakers: \"" + value + "\" is neither online nor offline"};
    options.speakers = value == QLatin1String("online") ? SpeakerMode::online : SpeakerMode::offline;
    return std::nullopt;
}

std::optional<UsageError> readLanguageMode(const QString& value, TranscribeOptions& options)
{
    const std::pair<const char*, LanguageExportMode> modes[] = {{"original", LanguageExportMode::original},
                                                                {"translated", LanguageExportMode::translated},
                                                                {"both", LanguageExportMode::both}};
    for (const auto& [name, mode] : modes)
        if (value == QLatin1String(name)) {
            options.exportOptions.languageExportMode = mode;
            return std::nullopt;
        }
    return UsageError{"--language-mode: \"" + value + "\" is not original, translated or both"};
}

std::optional<UsageError> readEngine(const QString& value, TranscribeOptions& options)
{
    if (!EngineNames::all().contains(value))
        return UsageError{"--engine: unknown engine \"" + value + "\" (" + EngineNames::all().join(", ") + ")"};
    options.engine = value;
    return std::nullopt;
}

// The options that must have a value. Each name here needs its own branch in readValued, whose
// last else takes whatever is left as the output folder: a name added only here would silently set
// --out. --speakers is absent because its value is optional.
const QStringList& valuedOptions()
{
    static const QStringList names = {"--engine",  "--model",           "--language",      "--format",
                                      "--text-mode", "--out",           "--threads",       "--shard",
                                      "--task",    "--translate-to",    "--max-line-length", "--language-mode",
                                      "--offset",  "--duration",        "--output-name",   "--model-file",
                                      "--max-lines", "--max-cps",       "--shift-ms"};
    return names;
}

std::optional<UsageError> readValued(const QString& name, const QString& value, TranscribeOptions& options)
{
    if (name == QLatin1String("--engine"))
        return readEngine(value, options);
    if (name == QLatin1String("--format"))
        return readFormats(value, options);
    if (name == QLatin1String("--text-mode"))
        return readTextMode(value, options);
    if (name == QLatin1String("--threads"))
        return readThreads(value, options);
    if (name == QLatin1String("--shard"))
        return readShard(value, options);
    if (name == QLatin1String("--task"))
        return readTask(value, options);
    if (name == QLatin1String("--max-line-length"))
        return readLineLength(value, options);
    if (name == QLatin1String("--language-mode"))
        return readLanguageMode(value, options);
    if (name == QLatin1String("--max-lines"))
        return readMaxLines(value, options);
    if (name == QLatin1String("--max-cps"))
        return readMaxCps(value, options);
    if (name == QLatin1String("--shift-ms"))
        return readShift(value, options);
    if (name == QLatin1String("--offset") || name == QLatin1String("--duration"))
        return readSeconds(name, value, options);
    // The readers above judge an empty value themselves and answer in their own words. The options
    // below take free text, so this is their only guard against something like "--model=".
    if (value.isEmpty())
        return UsageError{name + " needs a value"};
    if (name == QLatin1String("--output-name"))
        return readOutputName(value, options);
    if (name == QLatin1String("--model"))
        options.model = value;
    else if (name == QLatin1String("--model-file"))
        options.modelFile = value;
    else if (name == QLatin1String("--translate-to"))
        options.translateTo = value;
    else if (name == QLatin1String("--language"))
        options.language = value;
    else
        options.outFolder = value;
    return std::nullopt;
}

// Sets the field of a flag and answers true, or answers false and leaves the options untouched,
// which tells parse to try the other kinds. The table points into the options passed in, so it is
// built anew for each call.
bool readFlag(const QString& name, TranscribeOptions& options)
{
    const std::pair<const char*, bool*> flags[] = {
        {"--recursive", &options.recursive},
        {"-r", &options.recursive},
        {"--flat", &options.flat},
        {"--into-library", &options.intoLibrary},
        {"--skip-existing", &options.skipExisting},
        {"--json", &options.json},
        {"--fix-timing", &options.fixTiming},
        {"--verbose", &options.verbose},
        {"--milliseconds", &options.exportOptions.showMilliseconds},
        {"--speaker-names", &options.exportOptions.showSpeakers},
        {"--no-gpu", &options.noGpu},
        {"--split-on-word", &options.splitOnWord},
    };
    // These flags only switch on, so giving one twice changes nothing, and -r and --recursive
    // share a field.
    for (const auto& [flag, field] : flags)
        if (name == QLatin1String(flag)) {
            *field = true;
            return true;
        }
    // This pair writes the same field both ways, so the last one given wins.
    if (name == QLatin1String("--timestamps") || name == QLatin1String("--no-timestamps")) {
        options.exportOptions.showTimestamps = name == QLatin1String("--timestamps");
        return true;
    }
    return false;
}

} // namespace

std::optional<ExportFormat> TranscribeArguments::formatNamed(const QString& name)
{
    for (const FormatName& entry : formatNames)
        if (name == QLatin1String(entry.name))
            return entry.format;
    return std::nullopt;
}

QString TranscribeArguments::formatName(ExportFormat format)
{
    for (const FormatName& entry : formatNames)
        if (entry.format == format)
            return QString::fromLatin1(entry.name);
    // Reached only for a format missing from the table; callers get an empty name, not an error.
    return {};
}

TranscribeArguments::Outcome TranscribeArguments::parse(const QStringList& arguments)
{
    TranscribeOptions options;
    // Stays in force only when no --format is given, since readFormats clears the list first.
    options.formats = {ExportFormat::plainText};
    bool onlyInputs = false;
    // The mode field alone cannot tell a default from a choice by the user, so the choice is
    // remembered for the --translate-to rule at the end.
    bool explicitLanguageMode = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // A lone "-" is an input, not an option. After "--" everything is, so a file called
        // "-talk.wav" can still be given.
        if (onlyInputs || !argument.startsWith('-') || argument == QLatin1String("-")) {
            options.inputs.append(argument);
            continue;
        }
        if (argument == QLatin1String("--")) {
            onlyInputs = true;
            continue;
        }
        // Help ends the parse at once, so mistakes further along go unreported; a mistake before
        // it has already been returned.
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            return HelpAsked{};
        if (readFlag(argument, options))
            continue;
        // The diariser is optional: a following "online" or "offline" names it.
        if (argument == QLatin1String("--speakers")) {
            // value() gives an empty string past the end, so --speakers may be the last argument.
            // In "--speakers talk.wav" the next word is no mode, so the mode is online and
            // talk.wav stays an input.
            const QString next = arguments.value(i + 1);
            const bool named = next == QLatin1String("online") || next == QLatin1String("offline");
            // Set first as the default. The result of the readSpeakers call below can be ignored,
            // as the word has just been found to be one of the two it accepts.
            options.speakers = SpeakerMode::online;
            if (named)
                readSpeakers(arguments[++i], options);
            continue;
        }
        // The 11 is the length of "--speakers=". With "=" the value is no longer optional: an
        // empty one is refused.
        if (argument.startsWith(QLatin1String("--speakers="))) {
            if (const std::optional<UsageError> wrong = readSpeakers(argument.mid(11), options))
                return *wrong;
            continue;
        }
        // Only the first "=" splits, so "--model=a=b" gives the value "a=b". Without "=" the value
        // stays unset, which differs from the empty value of "--out=": the first takes the next
        // argument, the second is refused.
        const qsizetype equals = argument.indexOf('=');
        const QString name = equals < 0 ? argument : argument.left(equals);
        std::optional<QString> value = equals < 0 ? std::nullopt : std::optional(argument.mid(equals + 1));
        if (!valuedOptions().contains(name)) {
            // A throwaway set of options lets readFlag tell whether the name is a flag without
            // changing the real ones. "--flat=1" gets here, because readFlag did not know the
            // whole argument, and is told that --flat takes no value.
            TranscribeOptions probe;
            return UsageError{readFlag(name, probe) ? name + " takes no value" : "unknown option " + name};
        }
        if (!value) {
            // The next argument is taken whatever it looks like, so "--shift-ms -1500" works
            // although the number starts with a dash. The increment keeps the loop from reading it
            // again as an argument.
            if (i + 1 >= arguments.size())
                return UsageError{name + " needs a value"};
            value = arguments[++i];
        }
        explicitLanguageMode = explicitLanguageMode || name == QLatin1String("--language-mode");
        if (const std::optional<UsageError> wrong = readValued(name, *value, options))
            return *wrong;
    }
    if (options.inputs.isEmpty())
        return UsageError{"no input given"};
    // From here on the checks compare options with each other, so they must wait until the loop
    // has seen them all: --flat may come before --out.
    if (options.flat && !options.outFolder)
        return UsageError{"--flat needs --out"};
    if (options.splitOnWord && !options.maxLineLength)
        return UsageError{"--split-on-word needs --max-line-length N, the cues' length"};
    // When both rules were given, the message names --max-lines only.
    if ((options.maxLines || options.maxCharactersPerSecond) && !options.fixTiming)
        return UsageError{QString(options.maxLines ? "--max-lines" : "--max-cps") + " is a rule of --fix-timing, which is not given"};
    if (options.modelFile && options.model)
        return UsageError{"--model-file and --model each name the model; give one of them"};
    // An engine left unset passes; only one named as something other than whispercpp conflicts
    // with the file.
    if (options.modelFile && options.engine && *options.engine != QLatin1String("whispercpp"))
        return UsageError{"--model-file takes a whisper.cpp model, which the " + *options.engine + " engine cannot run"};
    // Asking for a translation exports the translation by default. An explicit --language-mode,
    // such as both, is kept wherever it stood on the line.
    if (options.translateTo && !explicitLanguageMode)
        options.exportOptions.languageExportMode = LanguageExportMode::translated;
    return options;
}

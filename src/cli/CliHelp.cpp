/*
 * Holds the help texts of the command-line program, one function for the program as a whole and
 * one for each command group. They only return text: options are neither parsed nor checked here,
 * so a change to an option, range or default elsewhere has to be repeated in these strings by
 * hand.
 */
#include "cli/CliHelp.h"

namespace CliHelp {

QString main()
{
    // The text starts right after the opening parenthesis, so no blank line is printed first, and
    // it ends with a line break of its own. A closing parenthesis directly followed by a double
    // quote would end the raw string early. The stop codes follow the shell's convention of 128
    // plus the signal number: 128 + 2 for SIGINT and 128 + 15 for SIGTERM.
    return QStringLiteral(R"(usage: scrivora-cli COMMAND [OPTIONS]

Scrivora's transcription job from the command line: the app's conversion, engines, models, settings and
export writers, with no window.

Commands:
  transcribe [OPTIONS] INPUT...   transcribe media files, folders, web videos and @LIST files
  models list                     list the model catalogues and what is downloaded
  models download NAME            download a model as the app does
  models delete NAME              delete a downloaded model

Options:
  -h, --help                      show this help; COMMAND --help shows the command's

Exit status: 0 when every input is done, 1 when any failed, 2 for a usage error,
130 or 143 when stopped by SIGINT or SIGTERM.
)");
}

QString transcribe()
{
    // Several promises here rest on BatchLane. The steps after the transcript run in a fixed order
    // whatever the order of the options: reflow, speakers, timing fix, shift, translation.
    // --max-line-length therefore acts twice when given with --fix-timing, first as the reflow
    // limit and then as the line length of the rules. --skip-existing needs every output file to
    // exist, so adding a format to an earlier command does the input again. --shift-ms 1500 moves
    // times 1.5 seconds later, on top of any --offset. Shards count from 0, so two machines
    // sharing a list take 0/2 and 1/2.
    return QStringLiteral(R"(usage: scrivora-cli transcribe [OPTIONS] INPUT...

Transcribes each input and writes its export files. An INPUT is a media file, a folder (its media
files), an http or https web-video address (fetched with yt-dlp, as the app does), @LIST, a file
naming one input per line, or -, media on standard input (its files are named stdin.EXT, in the
current folder unless --out). Inputs are sorted by path before work starts. Options not given take
the app's settings (default model and language).

Engine and model:
  --engine ENGINE          whispercpp, sottovox, parakeet or pocketsphinx
  --model NAME             a model's id or name, as `scrivora-cli models list` shows it
  --model-file PATH        a whisper.cpp model file outside the catalogue, checked as a download is
  --language CODE          a language code, or auto for detection
  --task TASK              transcribe (the default), or translate: Whisper models translate the
                           speech into English
  --no-gpu                 compute on the processor only, whatever the settings say
  --offset SECONDS         start that far into each input (for example 90 or 1.5); times in the
                           files stay the media's
  --duration SECONDS       transcribe only that long a part of each input

After the transcript, as the window's side panel does:
  --max-line-length N      reflow into subtitle lines of at most N characters (20 to 120)
  --split-on-word          with --max-line-length: pack whole words into cues of at most N
                           characters, spaces counted, whatever the punctuation
  --speakers [online]      label the speakers with the app's diariser
  --fix-timing             bring the cues within the subtitle rules of Settings > Subtitles: split,
                           join, extend and trim; --max-line-length is its line length
  --max-lines N            with --fix-timing: lines a cue (1 to 4)
  --max-cps N              with --fix-timing: characters a second (5 to 40)
  --shift-ms MS            move every time by MS milliseconds, later or (negative) earlier
  --translate-to CODE      translate every segment with the app's translation engine

Exports:
  --format LIST            comma-separated formats: txt, srt, vtt, json, csv, md, pdf, docx (default txt)
  --timestamps             write timestamps (the default)
  --no-timestamps          write no timestamps
  --milliseconds           write times with milliseconds
  --speaker-names          write speaker names
  --text-mode MODE         text or segments, for txt, pdf and docx (default text)
  --language-mode MODE     original, translated or both (default original; translated with
                           --translate-to)
  --out DIR                write into DIR, keeping the layout of the subfolders of folder inputs
                           (default: beside each input; web videos: the current folder)
                           Files are named after the input's file name: talk.mp3 -> talk.mp3.txt
  --flat                   with --out, write every file straight into DIR
  --output-name NAME       with one input: name its files NAME.EXT (NAME.txt, NAME.srt, ...)

Batch:
  -r, --recursive          take media files in subfolders of folder inputs too
  --threads N              threads for the whole run, 1 to 512: up to N files are transcribed at
                           once, sharing the N threads (default: one file at a time, as the app)
  --skip-existing          skip an input whose output files all exist
  --shard K/N              work only on part K (0 to N-1) of N equal parts of the sorted inputs
  --into-library           also keep each job in the app's library, as an import would
  --json                   print progress as JSON lines (see docs/cli.md)
  --verbose                also print the engine libraries' log on standard error
  -h, --help               show this help

Refused before any work (status 2): an unknown option, engine, model or format; a model not
downloaded; a language the model does not offer; an output folder that is missing, not a folder or
not writable; two inputs that would write the same file; a shard out of range; an unreadable @LIST;
--output-name with more than one input; a --model-file that is missing or no whole model; - with
--into-library or on a terminal.
A missing or unreadable input, a file with no audio or a refused web address fails that input alone
(status 1) and the others are still done. Every file is written whole, through a temporary file.
)");
}

QString models()
{
    // The second and third usage lines are indented by the width of "usage: " so that the commands
    // line up; keep the spaces when editing. The backquotes are plain characters in the printed
    // text, and the line breaks are printed just as they stand, so long lines have to be wrapped
    // by hand.
    return QStringLiteral(R"(usage: scrivora-cli models list
       scrivora-cli models download NAME
       scrivora-cli models delete NAME

The app's model catalogues, kept in the app's folders. `list` prints one model a line: engine, id,
size, state and name. NAME is a model's id or name. `download` fetches and checks a model as the
app's settings do, printing its progress; `delete` removes a downloaded model. The pocketsphinx
model comes with the system's packages and is neither downloaded nor deleted here.

Options:
  -h, --help               show this help
)");
}

}

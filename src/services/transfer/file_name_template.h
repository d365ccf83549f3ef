#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

// The file names a job gives its copies: a template of tokens in braces, in the style of the
// subfolder template ("{YYYY}-{MM}-{DD}_{hh}{mm}{ss}_{SEQ}"), rendered for each source file. The
// extension is always the source's own; the template names what comes before it.
namespace corvanta::file_name_template {

// One piece of a template: a literal text or a token.
struct Piece {
  enum class Kind {
    text,      // `text` as it is
    year,      // {YYYY}
    month,     // {MM}
    day,       // {DD}
    hour,      // {hh}
    minute,    // {mm}
    second,    // {ss}
    name,      // {NAME}: the source's name without its extension
    number,    // {NUMBER}: the trailing digits of that name ("0001" of "IMG_0001")
    sequence,  // {SEQ} or {SEQ:n}: the sequence number, at least `digits` digits
    camera,    // {CAMERA}: the camera's model; empty when not known
    cardName,  // {CARD_NAME}
    jobCode,   // {JOB}: the code typed for the job
  };
  Kind kind = Kind::text;
  QString text{};
  int digits = 4;

  bool operator==(const Piece&) const = default;
};

// A template that parsed: its pieces, in order.
struct Template {
  QList<Piece> pieces;

  bool uses(Piece::Kind kind) const;
  // Whether a rendering needs the file's time.
  bool usesTime() const;

  bool operator==(const Template&) const = default;
};

// The widest sequence a template may ask for.
inline constexpr int maxSequenceDigits = 9;
// The longest name, in UTF-8 bytes, the destinations' file systems take.
inline constexpr qsizetype maxNameBytes = 255;

// The template typed, or why it is refused: a token it does not know, a brace without its pair,
// a path separator (the layout decides the folders), nothing at all.
std::variant<Template, QString> parse(const QString& text);

// Whether the template typed puts a job code in the names: it parses and holds {JOB}.
bool usesJobCode(const QString& text);

// What a rendering needs to know of one source file and its job.
struct Facts {
  QString sourceName;  // the source's file name, extension included
  QDateTime time;      // when it was taken, else its file time
  std::optional<qint64> sequence;
  QString camera;
  QString cardName;
  QString jobCode;
};

// The copy's file name: the rendered template with the source's extension, made a name the
// destination's file system takes (`cleanName`) and shortened before its extension to
// `maxNameBytes`. A template that renders to nothing keeps the source's name.
QString render(const Template& parsed, const Facts& facts);

// The camera's file number of a name without its extension: its trailing digits; empty when it
// ends in none.
QString fileNumber(const QString& baseName);

// `name` with what FAT, exFAT or NTFS refuse made "-": the characters < > : " / \ | ? *, control
// characters, a trailing space or dot, and a device name (CON, NUL, COM1 ...) as the whole base.
QString cleanName(const QString& name);

// `baseName` + `extension`, the base cut at a character's end so that the whole takes at most
// `maxBytes` bytes of UTF-8.
QString shortened(const QString& baseName, const QString& extension,
                  qsizetype maxBytes = maxNameBytes);

// "IMG_0001.CR3 → 2024-03-07_143005_0001.CR3": what the template makes of a sample photo taken at
// 14:30:05 on 7 March 2024 with a "Canon EOS R5" on the card "EOS_DIGITAL", sequence number 1,
// job code "JOB", for showing beside the field.
QString example(const Template& parsed);

}  // namespace corvanta::file_name_template

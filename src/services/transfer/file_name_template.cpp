/*
 * Turns a typed file name template into the name of a copy, in two separate steps. Parsing walks
 * the text once and gives either an ordered list of pieces or the message that refuses it, so
 * rendering has no refusals of its own. Rendering joins the pieces with the facts of one source
 * file, adds the extension, cleans the whole name and last cuts it to length. That order matters:
 * the facts can bring in characters that parsing never saw, and cleaning can add a character,
 * which the cut has to count.
 */
#include "services/transfer/file_name_template.h"

#include "platform/paths.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace corvanta::file_name_template {

namespace {

using Kind = Piece::Kind;

// Keys are matched with their letter case, which is all that parts {MM}, the month, from {mm}, the
// minute. {SEQ:n} has no entry, as tokenPiece takes it before looking here.
const QHash<QString, Kind>& tokens() {
  static const QHash<QString, Kind> table{
      {QStringLiteral("YYYY"), Kind::year},
      {QStringLiteral("MM"), Kind::month},
      {QStringLiteral("DD"), Kind::day},
      {QStringLiteral("hh"), Kind::hour},
      {QStringLiteral("mm"), Kind::minute},
      {QStringLiteral("ss"), Kind::second},
      {QStringLiteral("NAME"), Kind::name},
      {QStringLiteral("NUMBER"), Kind::number},
      {QStringLiteral("SEQ"), Kind::sequence},
      {QStringLiteral("CAMERA"), Kind::camera},
      {QStringLiteral("CARD_NAME"), Kind::cardName},
      {QStringLiteral("JOB"), Kind::jobCode},
  };
  return table;
}

// Shown when a token is refused as unknown. It is written out by hand, so a token added to the
// table has to be added here too.
const QString knownTokens = QStringLiteral(
    "{YYYY} {MM} {DD} {hh} {mm} {ss} {NAME} {NUMBER} {SEQ} {SEQ:n} {CAMERA} {CARD_NAME} {JOB}");

// The token inside braces, or why it is refused.
std::variant<Piece, QString> tokenPiece(const QString& inside) {
  static const QString sequencePrefix = QStringLiteral("SEQ:");
  if (inside.startsWith(sequencePrefix)) {
    bool number = false;
    const QString digitsText = inside.mid(sequencePrefix.size());
    const int digits = digitsText.toInt(&number);
    // toInt alone would also take a sign, as in {SEQ:+4}, so each character has to be a digit 0 to
    // 9. {SEQ:} leaves this test nothing to fail on; there it is toInt that refuses the empty
    // text.
    const bool plain = std::all_of(digitsText.cbegin(), digitsText.cend(),
                                   [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (!number || !plain || digits < 1 || digits > maxSequenceDigits) {
      return QStringLiteral("{%1} needs a number of digits from 1 to %2, as in {SEQ:4}")
          .arg(inside)
          .arg(maxSequenceDigits);
    }
    return Piece{Kind::sequence, {}, digits};
  }
  const auto found = tokens().constFind(inside);
  if (found == tokens().cend()) {
    return QStringLiteral("Unknown token {%1}; the tokens are %2").arg(inside, knownTokens);
  }
  // {SEQ} without a width gets 4, so 1 renders as 0001. The other tokens carry the same 4, which
  // render does not read but Piece's equality compares.
  return Piece{*found, {}, 4};
}

QString twoDigits(int value) {
  return QStringLiteral("%1").arg(value, 2, 10, QChar(u'0'));
}

bool isRefusedCharacter(QChar c) {
  static const QString refused = QStringLiteral("<>:\"/\\|?*");
  return c.unicode() < 0x20 || c.unicode() == 0x7f || refused.contains(c);
}

// `base` is the name up to its first dot. The length is tested before upper[3] is read, and it
// keeps COM10 out: of the numbered names only COM1 to COM9 and LPT1 to LPT9 match.
bool isDeviceName(const QString& base) {
  static const QStringList devices{QStringLiteral("CON"), QStringLiteral("PRN"),
                                   QStringLiteral("AUX"), QStringLiteral("NUL")};
  const QString upper = base.toUpper();
  if (devices.contains(upper)) {
    return true;
  }
  return upper.size() == 4 && (upper.startsWith(u"COM") || upper.startsWith(u"LPT")) &&
         upper[3] >= u'1' && upper[3] <= u'9';
}

}  // namespace

bool Template::uses(Piece::Kind kind) const {
  return std::any_of(pieces.cbegin(), pieces.cend(),
                     [kind](const Piece& piece) { return piece.kind == kind; });
}

bool Template::usesTime() const {
  return std::any_of(pieces.cbegin(), pieces.cend(), [](const Piece& piece) {
    switch (piece.kind) {
      case Kind::year:
      case Kind::month:
      case Kind::day:
      case Kind::hour:
      case Kind::minute:
      case Kind::second:
      case Kind::sequence:  // the numbers count per day of capture
        return true;
      default:
        return false;
    }
  });
}

std::variant<Template, QString> parse(const QString& text) {
  // Trimming serves this test only: spaces around or between tokens stay in the literal pieces.
  if (text.trimmed().isEmpty()) {
    return QStringLiteral("The file name template is empty");
  }
  Template parsed;
  QString literal;
  // Makes one piece of the literal gathered so far. Between two adjacent tokens it does nothing,
  // so no empty text piece arises.
  const auto endLiteral = [&] {
    if (!literal.isEmpty()) {
      parsed.pieces.append(Piece{Kind::text, literal, 4});
      literal.clear();
    }
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'/' || c == u'\\') {
      return QStringLiteral("A file name template names the file, not its folder: no \"%1\"")
          .arg(c);
    }
    if (c == u'}') {
      return QStringLiteral("A \"}\" without its \"{\" at character %1").arg(i + 1);
    }
    if (c != u'{') {
      literal += c;
      continue;
    }
    const qsizetype close = text.indexOf(u'}', i + 1);
    const qsizetype nextOpen = text.indexOf(u'{', i + 1);
    // The nearest "}" has to come before the next "{": "{YY{MM}" is refused at character 1, not
    // read as a token "YY{MM".
    if (close < 0 || (nextOpen >= 0 && nextOpen < close)) {
      return QStringLiteral("A \"{\" without its \"}\" at character %1").arg(i + 1);
    }
    auto piece = tokenPiece(text.mid(i + 1, close - i - 1));
    if (const auto* reason = std::get_if<QString>(&piece)) {
      return *reason;
    }
    // The text before the token goes in first, which keeps the pieces in reading order:
    // "{YYYY}_{SEQ}" gives the year, the text "_", then the sequence.
    endLiteral();
    parsed.pieces.append(std::get<Piece>(piece));
    // The loop's own step then passes the "}": in "{YYYY}_{SEQ}" the first token closes at index 5
    // and reading goes on with "_" at 6. A "}" that the loop does meet therefore has no pair.
    i = close;
  }
  endLiteral();
  return parsed;
}

bool usesJobCode(const QString& text) {
  const auto parsed = parse(text);
  // A refused template holds the message instead, so the pointer is null and the answer is false.
  const auto* held = std::get_if<Template>(&parsed);
  return held != nullptr && held->uses(Piece::Kind::jobCode);
}

QString fileNumber(const QString& baseName) {
  qsizetype start = baseName.size();
  // Walks back from the end: "IMG_0001" stops at index 4 and gives "0001", while "IMG_0001a" stops
  // at once and gives nothing.
  while (start > 0 && baseName[start - 1] >= u'0' && baseName[start - 1] <= u'9') {
    --start;
  }
  return baseName.mid(start);
}

QString cleanName(const QString& name) {
  QString clean;
  clean.reserve(name.size());
  for (const QChar c : name) {
    // One character for one, so the length stays; render counts on that when it takes the
    // extension off again.
    clean += isRefusedCharacter(c) ? QChar(u'-') : c;
  }
  // Windows drops a trailing space or dot: two names would then be one.
  if (clean.endsWith(u' ') || clean.endsWith(u'.')) {
    clean.back() = u'-';
  }
  // A device name is looked for before the first dot, whatever follows it: "con.jpg" becomes
  // "con-.jpg", and "NUL", which has no dot, gets its "-" at the end.
  const qsizetype dot = clean.indexOf(u'.');
  if (isDeviceName(dot < 0 ? clean : clean.left(dot))) {
    clean.insert(dot < 0 ? clean.size() : dot, u'-');
  }
  return clean;
}

QString shortened(const QString& baseName, const QString& extension, qsizetype maxBytes) {
  const qsizetype room = maxBytes - extension.toUtf8().size();
  QString base = baseName;
  // The room is counted in UTF-8 bytes but the base is cut in UTF-16 units, so the size is
  // measured anew after each cut. With ".CR3" and 255 bytes the base keeps at most 251. A
  // surrogate pair goes as a whole, as half of one is not a character.
  while (!base.isEmpty() && base.toUtf8().size() > std::max<qsizetype>(room, 0)) {
    base.chop(base.size() > 1 && base.back().isLowSurrogate() ? 2 : 1);
  }
  return base + extension;
}

QString render(const Template& parsed, const Facts& facts) {
  const QString original = basenameWithoutExt(facts.sourceName);
  const QString ext = extension(facts.sourceName);
  const QDate date = facts.time.date();
  const QTime time = facts.time.time();
  QString base;
  for (const Piece& piece : parsed.pieces) {
    switch (piece.kind) {
      case Kind::text:
        base += piece.text;
        break;
      case Kind::year:
        base += QStringLiteral("%1").arg(date.year(), 4, 10, QChar(u'0'));
        break;
      case Kind::month:
        base += twoDigits(date.month());
        break;
      case Kind::day:
        base += twoDigits(date.day());
        break;
      case Kind::hour:
        base += twoDigits(time.hour());
        break;
      case Kind::minute:
        base += twoDigits(time.minute());
        break;
      case Kind::second:
        base += twoDigits(time.second());
        break;
      case Kind::name:
        base += original;
        break;
      case Kind::number:
        base += fileNumber(original);
        break;
      case Kind::sequence:
        // The width is a minimum: with 4 digits, 12 gives 0012 and 12345 stays whole. A missing
        // number renders as 0000.
        base += QStringLiteral("%1").arg(facts.sequence.value_or(0), piece.digits, 10, QChar(u'0'));
        break;
      case Kind::camera:
        base += facts.camera.trimmed();
        break;
      case Kind::cardName:
        base += facts.cardName.trimmed();
        break;
      case Kind::jobCode:
        base += facts.jobCode.trimmed();
        break;
    }
  }
  // Happens with {CAMERA} alone, for instance, when the camera is not known.
  if (base.trimmed().isEmpty()) {
    base = original;
  }
  // Cleaning keeps the length but for a device name's "-", which goes into the base.
  const QString clean = cleanName(base + ext);
  // The split is counted from the end: "CON" with ".CR3" comes back as "CON-.CR3", whose last 4
  // characters are still the extension. Only what stands before them is cut.
  return shortened(clean.chopped(ext.size()), clean.right(ext.size()));
}

// Runs render itself on fixed facts, so the sample shows the cleaning as well: the template "a:b"
// gives "IMG_0001.CR3 → a-b.CR3".
QString example(const Template& parsed) {
  Facts facts;
  facts.sourceName = QStringLiteral("IMG_0001.CR3");
  facts.time = QDateTime(QDate(2024, 3, 7), QTime(14, 30, 5));
  facts.sequence = 1;
  facts.camera = QStringLiteral("Canon EOS R5");
  facts.cardName = QStringLiteral("EOS_DIGITAL");
  facts.jobCode = QStringLiteral("JOB");
  return facts.sourceName + QStringLiteral(" → ") + render(parsed, facts);
}

}  // namespace corvanta::file_name_template

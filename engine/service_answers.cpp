/*
 * Turns a speech or translation service's HTTP status and body into an AnswerReading, or into
 * HeardText for the timed readers. Each reader parses the body once, and WithoutList decides
 * whether an error status, a body that is not an object, or a missing member rules the answer out.
 * In that case ReadFailure builds the user's reason from the service's own JSON error words, an
 * HTML page's message, the status, or the parse fault. Otherwise StringMembers checks the list
 * against its one layout, and Joined or ListOf clean the pieces into a single line. The timed
 * readers do none of this checking; they read what they can and set timed false when times are
 * missing.
 */
#include "engine/service_answers.h"

#include "common/shown_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <algorithm>
#include <optional>

namespace parlavent {

namespace {

// ServiceErrorText puts this before every service message; ReadFailure's text later drops its line
// breaks again through WithoutLineBreaks.
const QByteArray ErrorPrefix = "Error: \r\n\r\n";

// The longest piece of an answer quoted in a reason.
constexpr qsizetype QuotedLimit = 300;

// Blanks (not other white space) removed at both ends.
QByteArray TrimBlanks(const QByteArray &text) {
  // Example: "  a b " gives "a b"; an all-blank text ends with first equal to last and gives an
  // empty result.
  qsizetype first = 0;
  qsizetype last = text.size();
  while (first < last && text.at(first) == ' ')
    ++first;
  while (last > first && text.at(last - 1) == ' ')
    --last;
  return text.mid(first, last - first);
}

// CR LF pairs, then single CRs, then LFs become blanks; blanks trimmed.
QByteArray CleanPiece(QByteArray piece) {
  // CR LF pairs go first so that each pair becomes one blank, not two: "a\r\nb" gives "a b".
  piece.replace("\r\n", " ");
  piece.replace('\r', ' ');
  piece.replace('\n', ' ');
  return TrimBlanks(piece);
}

// Every CR LF pair, then every CR, LF and TAB removed.
QByteArray WithoutLineBreaks(QByteArray text) {
  // Unlike CleanPiece, this removes breaks without leaving a blank, so it is applied to text that
  // has already been cleaned or joined.
  text.replace("\r\n", "");
  text.replace('\r', "");
  text.replace('\n', "");
  text.replace('\t', "");
  return text;
}

// A status of 0 is never an error here, so such an answer is judged by its body alone; 200 to 299
// count as success.
bool IsErrorStatus(int status) {
  return status != 0 && (status < 200 || status > 299);
}

// One line of plain text to quote: tags dropped, white space folded, cut.
QByteArray OneLine(const QByteArray &text) {
  // The tag is replaced by a blank, not removed, so "a<br>b" stays two words once the white space
  // is folded.
  static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
  // A binary body goes through ShownText instead of being quoted byte for byte.
  if (LooksBinary(text))
    return ShownText(text).toUtf8(); // named, not quoted
  // Only the first 1200 bytes (4 times QuotedLimit) are decoded, which leaves room for the tags
  // and white space that are removed before the cut.
  QString line = QString::fromUtf8(text.left(4 * QuotedLimit));
  line.replace(tag, QStringLiteral(" "));
  line = ShownLines(line.simplified());
  // A folded line of 350 characters keeps its first 300 and gains "...", giving 303.
  if (line.size() > QuotedLimit)
    line = line.left(QuotedLimit) + QStringLiteral("...");
  return line.toUtf8();
}

bool IsHtmlPage(const QByteArray &body) {
  // Only the first 64 KiB are searched, and the search is on lowercase text, so "<HTML" matches
  // too.
  return body.left(64 * 1024).toLower().contains("<html");
}

// An HTML page's message: from just after its <body> to the next <p>,
// double quotes removed, blanks trimmed; empty when there is none.
QByteArray HtmlMessage(const QByteArray &body) {
  // The search runs on the lowercase copy and the text is cut from the body; a byte-wise toLower
  // keeps the length, so the offsets agree.
  const QByteArray lower = body.toLower();
  const qsizetype open = lower.indexOf("<body>");
  if (open < 0)
    return {};
  // 6 is the length of "<body>"; the message starts right after the tag.
  const qsizetype start = open + 6;
  const qsizetype end = lower.indexOf("<p>", start);
  if (end < 0)
    return {};
  QByteArray message = body.mid(start, end - start);
  message.replace('"', "");
  return TrimBlanks(message);
}

// Declared here because JsonErrorText below uses it before its definition.
bool StringMembers(const QJsonValue &list, QLatin1String name,
                   QList<QByteArray> &strings);

// A missing member and a member that is not a string both give empty, so callers test isEmpty and
// never test presence.
QByteArray StringField(const QJsonObject &object, const char *name) {
  const QJsonValue value = object.value(QLatin1String(name));
  return value.isString() ? value.toString().toUtf8() : QByteArray();
}

// A JSON error object's own words: "error" (a text, or an object with a
// "message" as OpenAI sends), else "errorMessage" or "message", else
// "detail" (a text, or a list of objects with a "msg", as servers built on
// FastAPI send).
QByteArray JsonErrorText(const QJsonObject &object) {
  // An "error" that is an object is tried first; its "message" is used when it is not blank.
  const QJsonValue error = object.value(QLatin1String("error"));
  if (error.isObject()) {
    const QByteArray text =
        TrimBlanks(StringField(error.toObject(), "message"));
    if (!text.isEmpty())
      return text;
  }
  // When "error" is an object, StringField gives empty here, so the loop falls through to the
  // other names.
  for (const char *name : {"error", "errorMessage", "message", "detail"}) {
    const QByteArray text = TrimBlanks(StringField(object, name));
    if (!text.isEmpty())
      return text;
  }
  // The success flag is ignored, so items without a "msg" are skipped:
  // {"detail":[{"msg":"a"},{"msg":"b"}]} gives "a; b".
  QList<QByteArray> details;
  StringMembers(object.value(QLatin1String("detail")), QLatin1String("msg"),
                details);
  return TrimBlanks(details.join("; "));
}

QByteArray StatusWords(int status) {
  // Only 429 gets words that suggest a remedy; every other status is named by its number.
  if (status == 429)
    return "the service asks to slow down (HTTP status 429, too many "
           "requests; wait a while, or raise your plan's limits)";
  return "the service answered with HTTP status " + QByteArray::number(status);
}

// object is used only when isObject is true; fault is empty exactly when isObject is true.
struct ParsedAnswer {
  QJsonObject object;
  bool isObject = false;
  QByteArray fault; // why the body is not a JSON object
};

ParsedAnswer Parse(const QByteArray &body) {
  ParsedAnswer parsed;
  // An empty body gets its own words, not the JSON parser's error.
  if (body.isEmpty()) {
    parsed.fault = "the service sent an empty answer";
    return parsed;
  }
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError) {
    // For example, a 120-byte body that stops too early is reported as "... at byte N of 120",
    // where N is the offset from the parser.
    parsed.fault = "the answer is not complete JSON (" +
                   error.errorString().toUtf8() + " at byte " +
                   QByteArray::number(error.offset) + " of " +
                   QByteArray::number(body.size()) + ")";
    return parsed;
  }
  if (!document.isObject()) {
    parsed.fault = "the answer is JSON but not an object";
    return parsed;
  }
  parsed.object = document.object();
  parsed.isObject = true;
  return parsed;
}

// The fields follow AnswerReading's order: text, serviceError, ok, reason, items.
AnswerReading Failure(const QByteArray &failureText, const QByteArray &reason) {
  return {failureText, {}, false, reason, {}};
}

// The reason comes from the first of these that applies: the JSON error words, an HTML page, an
// error status with the body quoted, and finally the parse fault.
AnswerReading ReadFailure(int status, const QByteArray &body,
                          const ParsedAnswer &parsed,
                          const QByteArray &failureText) {
  AnswerReading reading = Failure(failureText, {});
  const QByteArray statusWords =
      IsErrorStatus(status) ? StatusWords(status) : QByteArray();
  const QByteArray message =
      parsed.isObject ? JsonErrorText(parsed.object) : QByteArray();
  // When the JSON carries error words, they become both the ServiceError text and part of the
  // result text.
  if (!message.isEmpty()) {
    reading.serviceError = ServiceErrorText(message);
    reading.text =
        WithoutLineBreaks(failureText + "\r\n" + reading.serviceError);
    QByteArray detail = message;
    const QByteArray description =
        TrimBlanks(StringField(parsed.object, "description"));
    // The "description" is added only when it says something besides the message.
    if (!description.isEmpty() && description != message)
      detail += " (" + description + ")";
    QByteArray says = statusWords;
    const QJsonValue code = parsed.object.value(QLatin1String("code"));
    // A real error status takes priority over the JSON "code". With status 200 and
    // {"error":"x","code":3}, the reason is "the service answered with error code 3: x".
    if (says.isEmpty())
      says = code.isDouble() ? "the service answered with error code " +
                                   QByteArray::number(code.toInteger())
                             : QByteArray("the service answered with an error");
    reading.reason = says + ": " + OneLine(detail);
    return reading;
  }
  // This branch runs only when the body is not a JSON object. ServiceError is filled only when the
  // status is an error or the page mentions "error".
  if (!parsed.isObject && IsHtmlPage(body)) {
    const QByteArray page = HtmlMessage(body);
    if (!page.isEmpty() &&
        (IsErrorStatus(status) || body.toLower().contains("error")))
      reading.serviceError = ServiceErrorText(page);
    // The page's message is quoted when there is one; otherwise the whole body is quoted, folded
    // by OneLine.
    const QByteArray shown = OneLine(page.isEmpty() ? body : page);
    // With status 404 and a page message "Not Found", the reason is "the service answered with
    // HTTP status 404: Not Found"; with status 200 the reason suggests a wrong URL.
    reading.reason =
        (statusWords.isEmpty() ? QByteArray("the answer is a web page, not the "
                                            "service's answer (wrong URL?)")
                               : statusWords) +
        (shown.isEmpty() ? QByteArray() : ": " + shown);
    return reading;
  }
  // This covers an error status whose body is not HTML, including a JSON object with no error
  // words.
  if (!statusWords.isEmpty()) {
    const QByteArray shown = OneLine(body);
    reading.reason =
        statusWords + (shown.isEmpty() ? QByteArray() : ": " + shown);
    return reading;
  }
  // This is empty when the body was a JSON object, and WithoutList then puts its own noList words
  // here.
  reading.reason = parsed.fault;
  return reading;
}

// The failure of an answer that cannot hold the list under name: an error
// status, no JSON object, or no such member; nothing when it can.
std::optional<AnswerReading> WithoutList(int status, const QByteArray &body,
                                         const ParsedAnswer &parsed,
                                         const char *name,
                                         const QByteArray &failureText,
                                         const QByteArray &noList) {
  // The member may hold any type here; the caller checks its layout afterwards.
  if (!IsErrorStatus(status) && parsed.isObject &&
      parsed.object.contains(QLatin1String(name)))
    return std::nullopt;
  AnswerReading failed = ReadFailure(status, body, parsed, failureText);
  if (failed.reason.isEmpty())
    failed.reason = noList;
  return failed;
}

// The string `name` of each item of `list`, appended to strings: the one
// layout of both services' lists. False when list is not an array, or an
// item's `name` is there but not a string.
bool StringMembers(const QJsonValue &list, QLatin1String name,
                   QList<QByteArray> &strings) {
  // A value that is not an array gives an empty loop and false. An item that is not an object has
  // no member and is accepted. Strings found are still appended when the result is false.
  bool inLayout = list.isArray();
  for (const QJsonValue &item : list.toArray()) {
    const QJsonValue member = item.toObject().value(name);
    inLayout = inLayout && (member.isString() || member.isUndefined());
    if (member.isString())
      strings.append(member.toString().toUtf8());
  }
  return inLayout;
}

// The pieces, each cleaned and after one blank; failureText when there are
// none.
AnswerReading Joined(const QList<QByteArray> &pieces,
                     const QByteArray &failureText, const QByteArray &none,
                     const ParsedAnswer &parsed) {
  // The object's own error words are used when there are any; otherwise the reason is the caller's
  // none text.
  if (pieces.isEmpty()) {
    // A service may answer with its error beside an empty list: its own
    // words then, not a guess.
    const QByteArray error = JsonErrorText(parsed.object);
    const QJsonValue code = parsed.object.value(QLatin1String("code"));
    if (error.isEmpty())
      return Failure(failureText, none);
    return Failure(failureText,
                   (code.isDouble() ? "the service answered with error code " +
                                          QByteArray::number(code.toInteger())
                                    : QByteArray("the service answered with "
                                                 "an error")) +
                       ": " + OneLine(error));
  }
  QByteArray text;
  // Each piece comes after a blank, so the text starts with one: "Hola" and "mundo" give " Hola
  // mundo".
  for (const QByteArray &piece : pieces)
    text += ' ' + CleanPiece(piece);
  // Tabs are removed here as well; CleanPiece has already turned the line breaks into blanks.
  return {WithoutLineBreaks(text), {}, true, {}, {}};
}

} // namespace

QByteArray ServiceErrorText(const QByteArray &message) {
  return ErrorPrefix + ShownLines(QString::fromUtf8(message)).toUtf8();
}

AnswerReading ReadFailure(int status, const QByteArray &body,
                          const QByteArray &failureText) {
  // The public overload parses the body itself before reading the failure.
  return ReadFailure(status, body, Parse(body), failureText);
}

AnswerReading ReadRecognition(int status, const QByteArray &body) {
  const ParsedAnswer parsed = Parse(body);
  if (auto failed =
          WithoutList(status, body, parsed, "results", NotRecognizedText,
                      "the answer held no transcript"))
    return *failed;
  const QJsonValue results = parsed.object.value(QLatin1String("results"));
  QList<QByteArray> pieces;
  // Every alternative of every result adds its transcript. The && stops reading once one result is
  // out of layout, and the answer then fails.
  bool inLayout = results.isArray();
  for (const QJsonValue &result : results.toArray())
    inLayout =
        inLayout &&
        StringMembers(result.toObject().value(QLatin1String("alternatives")),
                      QLatin1String("transcript"), pieces);
  if (!inLayout)
    return Failure(NotRecognizedText,
                   "the answer is not in the speech service's layout");
  // Double quotes are removed only after the whole layout has been checked.
  for (QByteArray &piece : pieces)
    piece.replace('"', "");
  return Joined(pieces, NotRecognizedText, "the service heard no speech in it",
                parsed);
}

AnswerReading ReadTranslation(int status, const QByteArray &body) {
  const ParsedAnswer parsed = Parse(body);
  if (auto failed =
          WithoutList(status, body, parsed, "translations", NotTranslatedText,
                      "the answer held no translation"))
    return *failed;
  const QJsonValue translations =
      parsed.object.value(QLatin1String("translations"));
  QList<QByteArray> pieces;
  if (!StringMembers(translations, QLatin1String("translation"), pieces))
    return Failure(NotTranslatedText,
                   "the answer is not in the translator's layout");
  return Joined(pieces, NotTranslatedText, "the answer held no translation",
                parsed);
}

namespace {

// An answer whose result is one text member, name: missing says why when
// it is not there, none when it is empty.
AnswerReading ReadTextMember(int status, const QByteArray &body,
                             const char *name, const QByteArray &failureText,
                             const QByteArray &missing, const QByteArray &none,
                             const char *layout) {
  const ParsedAnswer parsed = Parse(body);
  if (auto failed =
          WithoutList(status, body, parsed, name, failureText, missing))
    return *failed;
  const QJsonValue text = parsed.object.value(QLatin1String(name));
  // A member that is present but not a string, such as a number or null, counts as the wrong
  // layout, not as an empty answer.
  if (!text.isString())
    return Failure(failureText, "the answer is not in " + QByteArray(layout));
  QList<QByteArray> pieces;
  // A text that is blank after cleaning adds no piece, so Joined reports none or the object's
  // error words.
  if (!CleanPiece(text.toString().toUtf8()).isEmpty())
    pieces.append(text.toString().toUtf8());
  return Joined(pieces, failureText, none, parsed);
}

} // namespace

AnswerReading ReadTranscription(int status, const QByteArray &body) {
  return ReadTextMember(
      status, body, "text", NotRecognizedText, "the answer held no transcript",
      "the service heard no speech in it", "the OpenAI-compatible layout");
}

AnswerReading ReadLibreTranslation(int status, const QByteArray &body) {
  return ReadTextMember(status, body, "translatedText", NotTranslatedText,
                        "the answer held no translation",
                        "the answer held no translation",
                        "LibreTranslate's layout");
}

AnswerReading ReadDeeplTranslation(int status, const QByteArray &body) {
  const ParsedAnswer parsed = Parse(body);
  if (auto failed =
          WithoutList(status, body, parsed, "translations", NotTranslatedText,
                      "the answer held no translation"))
    return *failed;
  QList<QByteArray> pieces;
  if (!StringMembers(parsed.object.value(QLatin1String("translations")),
                     QLatin1String("text"), pieces))
    return Failure(NotTranslatedText, "the answer is not in DeepL's layout");
  return Joined(pieces, NotTranslatedText, "the answer held no translation",
                parsed);
}

namespace {

// A value that is not a number gives -1, which callers reject with start < 0.
double TimeOf(const QJsonValue &value) { return value.toDouble(-1); }

// The items read, or why not: a list of another length fails its request.
AnswerReading ListOf(QList<QByteArray> items, qsizetype count,
                     const QByteArray &layout) {
  // For example, 3 items for 4 texts fail with "the translator gave 3 translations for 4 texts
  // (DeepL's layout)".
  if (items.size() != count)
    return Failure(NotTranslatedText,
                   "the translator gave " + QByteArray::number(items.size()) +
                       " translations for " + QByteArray::number(count) +
                       " texts (" + layout + ")");
  AnswerReading reading{{}, {}, true, {}, {}};
  for (QByteArray &item : items) {
    // Each cleaned item is kept in items without the leading blank, while text joins all of them,
    // each after a blank.
    item = WithoutLineBreaks(CleanPiece(item));
    reading.text += ' ' + item;
  }
  reading.items = items;
  return reading;
}

AnswerReading ListMembers(int status, const QByteArray &body, qsizetype count,
                          const char *list, const char *member,
                          const QByteArray &layout) {
  const ParsedAnswer parsed = Parse(body);
  if (auto failed = WithoutList(status, body, parsed, list, NotTranslatedText,
                                "the answer held no translation"))
    return *failed;
  QList<QByteArray> items;
  if (!StringMembers(parsed.object.value(QLatin1String(list)),
                     QLatin1String(member), items))
    return Failure(NotTranslatedText, "the answer is not in " + layout);
  return ListOf(items, count, layout);
}

} // namespace

HeardText ReadRecognitionTimes(const QByteArray &body) {
  HeardText heard{{}, true};
  // No parse error is checked: a body that is not a JSON object yields no results, and timed then
  // ends false.
  const QJsonArray results = QJsonDocument::fromJson(body)
                                 .object()
                                 .value(QLatin1String("results"))
                                 .toArray();
  for (const QJsonValue &result : results) {
    // Only the first alternative is read, while ReadRecognition joins the transcripts of every
    // alternative.
    const QJsonObject best = result.toObject()
                                 .value(QLatin1String("alternatives"))
                                 .toArray()
                                 .first()
                                 .toObject();
    QByteArray text =
        best.value(QLatin1String("transcript")).toString().toUtf8();
    text.replace('"', "");
    text = WithoutLineBreaks(CleanPiece(text));
    if (text.isEmpty())
      continue;
    Utterance utterance{text, 0, 0, {}};
    // Each word as ["word", start, end].
    for (const QJsonValue &entry :
         best.value(QLatin1String("timestamps")).toArray()) {
      const QJsonArray word = entry.toArray();
      // A missing entry reads as -1, so short or untimed words are skipped along with backwards
      // times.
      const double start = TimeOf(word.at(1));
      const double end = TimeOf(word.at(2));
      if (word.size() < 3 || start < 0 || end < start)
        continue;
      utterance.words.append({word.at(0).toString().toUtf8(), start, end});
    }
    if (utterance.words.isEmpty()) {
      heard.timed = false;
    } else {
      utterance.start = utterance.words.first().start;
      utterance.end = utterance.words.last().end;
      // Watson's transcript and its word list may differ (hesitations are
      // timed, not written): the words are then timed from the utterance's
      // span alone.
      if (utterance.words.size() != text.split(' ').size())
        utterance.words.clear();
    }
    heard.utterances.append(utterance);
  }
  // This is true only if every kept utterance had word times and there is at least one utterance.
  heard.timed = heard.timed && !heard.utterances.isEmpty();
  return heard;
}

HeardText ReadTranscriptionTimes(const QByteArray &body) {
  const QJsonObject object = QJsonDocument::fromJson(body).object();
  HeardText heard{{}, true};
  for (const QJsonValue &value :
       object.value(QLatin1String("segments")).toArray()) {
    const QJsonObject segment = value.toObject();
    const QByteArray text = WithoutLineBreaks(
        CleanPiece(segment.value(QLatin1String("text")).toString().toUtf8()));
    if (text.isEmpty())
      continue;
    const double start = TimeOf(segment.value(QLatin1String("start")));
    const double end = TimeOf(segment.value(QLatin1String("end")));
    // A bad time is clamped to 0 below but marks the whole reading as untimed.
    if (start < 0 || end < start)
      heard.timed = false;
    heard.utterances.append(
        {text, std::max(0.0, start), std::max(0.0, end), {}});
  }
  // Without usable segments (a plain json answer), the whole "text" becomes one untimed utterance
  // at 0.
  if (heard.utterances.isEmpty()) {
    heard.timed = false;
    const QByteArray text = WithoutLineBreaks(
        CleanPiece(object.value(QLatin1String("text")).toString().toUtf8()));
    if (!text.isEmpty())
      heard.utterances.append({text, 0, 0, {}});
  }
  return heard;
}

AnswerReading ReadTranslationList(int status, const QByteArray &body,
                                  qsizetype count) {
  return ListMembers(status, body, count, "translations", "translation",
                     "the translator's layout");
}

AnswerReading ReadDeeplTranslationList(int status, const QByteArray &body,
                                       qsizetype count) {
  return ListMembers(status, body, count, "translations", "text",
                     "DeepL's layout");
}

AnswerReading ReadLibreTranslationList(int status, const QByteArray &body,
                                       qsizetype count) {
  const ParsedAnswer parsed = Parse(body);
  if (auto failed =
          WithoutList(status, body, parsed, "translatedText", NotTranslatedText,
                      "the answer held no translation"))
    return *failed;
  const QJsonValue list = parsed.object.value(QLatin1String("translatedText"));
  if (!list.isArray())
    return Failure(NotTranslatedText,
                   "the answer is not in LibreTranslate's layout");
  QList<QByteArray> items;
  // Each item must be a string; unlike StringMembers, any other item fails the whole list.
  for (const QJsonValue &item : list.toArray()) {
    if (!item.isString())
      return Failure(NotTranslatedText,
                     "the answer is not in LibreTranslate's layout");
    items.append(item.toString().toUtf8());
  }
  return ListOf(items, count, "LibreTranslate's layout");
}

} // namespace parlavent

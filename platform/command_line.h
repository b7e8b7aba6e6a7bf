#pragma once

#include <QString>
#include <QStringList>

namespace parlavent {

// Splits a command line into arguments by the Windows argument rules (those
// of CommandLineToArgvW / the C runtime): blanks and tabs separate
// arguments; a double quote toggles quoted mode; inside quoted mode a doubled
// quote gives one literal quote; 2n backslashes before a quote give n
// backslashes and the quote acts; 2n+1 give n backslashes and a literal quote;
// backslashes not before a quote are literal. Every argument, the first one
// included, follows these rules.
QStringList SplitCommandLine(const QString &commandLine);

// The one quoting helper: wraps a value in double quotes so that
// SplitCommandLine gives back exactly that value as one argument. For a value
// without double quotes and without trailing backslashes this is simply
// '"' + value + '"'.
QString QuoteArgument(const QString &value);

// A blank, as command lines count it: a space or a tab. A text is blank when
// it holds nothing else (an empty text is blank).
bool IsBlank(QChar c);
bool IsBlank(const QString &text);

} // namespace parlavent

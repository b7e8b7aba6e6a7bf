#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

// Word error counting shared by the recognition test and the corpus benchmark.
namespace parlavent::word_errors {

// Lower-case words: letters, digits and apostrophes; anything else separates.
inline std::vector<std::string> Words(const std::string &text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text + " ") {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '\'') {
      word += static_cast<char>(std::tolower(u));
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

// Substitutions, insertions and deletions that turn reference into heard.
inline std::size_t EditDistance(const std::vector<std::string> &reference,
                                const std::vector<std::string> &heard) {
  std::vector<std::size_t> row(heard.size() + 1);
  for (std::size_t j = 0; j < row.size(); ++j)
    row[j] = j;
  for (std::size_t i = 1; i <= reference.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= heard.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                         diagonal + (reference[i - 1] != heard[j - 1])});
      diagonal = above;
    }
  }
  return row.back();
}

} // namespace parlavent::word_errors

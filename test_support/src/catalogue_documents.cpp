/*
 * Generates catalogue text from one xorshift state that every random choice advances, so an added
 * or removed draw changes the text after it. table_heavy_qxt fills three tables in turn, tracks,
 * plays and providers, each up to a share of the target size. Rows are gathered first because each
 * header states its row count.
 */
#include "kelu/test_support/catalogue_documents.hpp"

namespace kelu::test_support {

std::uint64_t CatalogueWords::next() {
    // The state must never be zero, since these shifts and XORs would then yield zero for ever;
    // from a nonzero seed they cannot reach it.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
}

std::string CatalogueWords::word() {
    static const char* const words[] = {"love",  "night", "river",  "dance", "fire", "blue",
                                        "heart", "road",  "summer", "rain",  "gold", "wild"};
    return std::string(words[next() % 12]);
}

std::string CatalogueWords::title(const char* remark) {
    std::string text = word();
    // Works because each word starts with a lower-case ASCII letter.
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text + " " + word() + (next() % 5 == 0 ? remark : "");
}

std::string table_heavy_qxt(std::size_t target_bytes) {
    CatalogueWords words;
    const auto next = [&words] { return words.next(); };
    const auto word = [&words] { return words.word(); };
    const auto title = [&words] { return words.title(" (live, remastered)"); };

    // Sections are filled to shares of the target size; their counts are
    // known only then, so each is built apart and joined behind its header.
    std::string rows;
    std::size_t tracks = 0;
    std::string body;
    body.reserve(target_bytes + 4096);
    body += "QXT profile=generic\n";
    body += "name=\"karaoke catalogue\"\n";
    body += "generated=2026\n";
    body += "## source\n  root=\"/media/karaoke\"\n  scanned=true\n";

    // Dividing first keeps the product from overflowing: a target of 1000 gives 800 bytes of rows.
    // The i == 0 test writes one row even for a tiny target, and the plays table relies on that
    // when it takes a remainder by tracks.
    for (std::size_t i = 0; i == 0 || rows.size() < target_bytes / 10 * 8; ++i, ++tracks) {
        const bool attached = i % 4 == 0;
        const std::string id = std::to_string(i);
        if (attached) rows += "@" + id + " ";
        rows += id + "|" + title() + "|\"" + title() + ", part " + std::to_string(next() % 9) +
                "\"|" + (next() % 3 == 0 ? "-" : "SF") + "|" + std::to_string(120 + next() % 240) +
                "." + std::to_string(next() % 10) + "|" + (next() % 2 ? "true" : "false") +
                "|\"media/" + id + ".mp3\"|" + std::to_string(next() % 9000000) + "|";
        if (attached) {
            // The carets hold the places of the tags and cues cells, whose arrays follow on the
            // lines below in column order; rows without attachments have tildes there.
            rows += "^|^\n";
            rows += ".tags [3]: " + word() + "," + word() + ",\"" + word() + " " + word() + "\"\n";
            // Only the first cues array names its columns; the later ones leave them out.
            rows += i == 0 ? ".cues [2]{at,text}\n" : ".cues [2]\n";
            rows += "    " + std::to_string(next() % 1000) + "|" + title() + "\n";
            // The quotes keep the bar inside the text from ending the cell.
            rows += "    " + std::to_string(next() % 1000) + "|\"" + title() + "|x\"\n";
        } else {
            rows += "~|~\n";
        }
    }
    body += "## tracks [" + std::to_string(tracks) +
            "]{id,artist,title,provider,seconds,explicit,\"file>path\",\"file>bytes\",tags,"
            "cues}\n";
    body += rows;

    rows.clear();
    std::size_t plays = 0;
    // Runs until the document reaches 19/20 of the target, 950 bytes for 1000, with at least two
    // rows in any case.
    for (; plays < 2 || body.size() + rows.size() < target_bytes / 20 * 19; ++plays) {
        // The remainder keeps the number below tracks, so it matches the id of a track written
        // above.
        rows += std::to_string(next() % tracks) + "|" + std::to_string(1700000000 + plays * 60) +
                "|" + word() + "\n";
    }
    body += "## plays [" + std::to_string(plays) + "]{venue=\"Main room\",track,at,singer}\n";
    body += rows;

    rows.clear();
    std::size_t providers = 0;
    // The header is added after this loop has reached the target, so the finished document ends
    // somewhat above target_bytes.
    for (; providers < 2 || body.size() + rows.size() < target_bytes; ++providers) {
        rows += "P" + std::to_string(providers) + "|" + title() + "|" +
                std::to_string(next() % 5000) + "|" + (next() % 2 ? "true" : "false") + "\n";
    }
    body += "## providers [" + std::to_string(providers) + ":]{key,name,tracks,active}\n";
    body += rows;
    return body;
}

}  // namespace kelu::test_support

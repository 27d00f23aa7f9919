/*
 * Scans a script text from the start, character by character, until it meets a "Name" entry and
 * copies that entry's value into name. The tokenizer holds the text and the cursor, and ReadValue
 * moves that cursor past what it reads.
 */
#include "app/player/RobotNameReader.h"

#include "engine/core/AssetFile.h"

namespace {

// Blanks, the separator ("="), then the value's token.
void ReadValue(ScriptTokenizer& t, char* out, size_t outSize)
{
    t.SkipBlanks();
    // Takes any one character as the separator, but does not step past the end of the text.
    if (!t.AtEnd()) t.Advance(1);
    t.ReadToken(out, outSize);
}

}  // namespace

void RobotNameReader::Load(const char* path)
{
    if (!tokenizer.LoadFile(path, AssetKey)) return;
    for (;;) {
        const char* at = tokenizer.GetCursor();
        const char c = *at;
        if (c == '\0') break;
        // An apostrophe starts a comment, so a "Name" later on that line is not taken.
        if (c == '\'') {
            tokenizer.SkipLine();
            continue;
        }
        // Tested before "Name", which is a prefix of it and would match first.
        if (TextStartsWith(at, "NameEng")) {
            tokenizer.Advance(7);
            // The value is read only to move the cursor beyond it.
            char dropped[ScriptTokenizer::kScratchSize];
            ReadValue(tokenizer, dropped, sizeof dropped);
            continue;
        }
        if (TextStartsWith(at, "Name")) {
            tokenizer.Advance(4);
            ReadValue(tokenizer, name, sizeof name);
            break;
        }
        // Blanks, ";", CR LF and anything else; a lead byte takes its partner.
        tokenizer.SkipChar();
    }
    tokenizer.FreeText();
}

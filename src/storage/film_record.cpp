/*
 * Reads, writes and resets a film row's UTF-16 text fields through the offsets in kFilmFields.
 * Before a write, it also settles the units after each field's NUL, zeroing them or copying them
 * from the row being overwritten.
 */
#include "storage/film_record.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "storage/text_field.h"

namespace ordavo {

// Rows are copied as raw struct bytes, so a big-endian host would read every id and text unit
// byte-swapped.
static_assert(std::endian::native == std::endian::little,
              "rows are stored little-endian and read by copying the bytes");

const FilmFieldInfo* findFilmField(std::string_view member) {
    for (const FilmFieldInfo& info : kFilmFields) {
        if (info.member == member) {
            return &info;
        }
    }
    return nullptr;
}

std::u16string_view fieldText(const FilmRecord& record, const FilmFieldInfo& info) {
    return readText(fieldData(record, info), info.capacity);
}

void setFieldText(FilmRecord& record, const FilmFieldInfo& info, std::u16string_view text) {
    storeText(fieldData(record, info), info.capacity, text);
}

FilmRecord zeroFilmRecord() {
    FilmRecord record;
    std::memset(&record, 0, sizeof record);
    return record;
}

void clearUnusedUnits(FilmRecord& record, const FilmRecord* stored) {
    for (const FilmFieldInfo& info : kFilmFields) {
        char16_t* units = fieldData(record, info);
        const std::u16string_view text = readText(units, info.capacity);
        if (stored) {
            const char16_t* stored_units = fieldData(*stored, info);
            // With equal text, the stored units are copied whole, including those after the NUL,
            // so an unchanged field rewrites identical bytes.
            if (readText(stored_units, info.capacity) == text) {
                std::copy(stored_units, stored_units + info.capacity, units);
                continue;
            }
        }
        // For example, 5 units of text in a capacity of 201 zero units 5 to 200, the NUL included.
        std::fill(units + text.size(), units + info.capacity, u'\0');
    }
}

void emptyFilmRecord(FilmRecord& record) {
    for (const FilmFieldInfo& info : kFilmFields) {
        fieldData(record, info)[0] = u'\0';
    }
    record.id = 0;
}

}  // namespace ordavo

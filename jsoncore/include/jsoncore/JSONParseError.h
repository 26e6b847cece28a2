// JSONParseError: why a text is not JSON, where (byte offset) and where for the user (1-based
// line, and column in user-perceived characters).
//
//   "[1,]"  →  {"Valor inesperado", offset 3, line 1, column 4}
//   error.errorDescription()  // "Línea 1, columna 4: Valor inesperado"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace jsoncore {

struct JSONParseError
{
    std::string message;
    std::int64_t offset = 0;
    std::int64_t line = 0;
    std::int64_t column = 0;

    friend bool operator==(const JSONParseError &, const JSONParseError &) = default;

    // "Línea " line ", columna " column ": " message
    std::string errorDescription() const;

    // The error of a cancelled parse: its zeros mark it, every other error has line ≥ 1.
    static JSONParseError cancelled();
    bool isCancelled() const;

    // The error for `offset` into `text`: line and column derived by scanning from the start.
    static JSONParseError at(std::string_view text, std::int64_t offset, std::string_view message);
};

// Every message a parse (or opening a file) can produce. UTF-8, shown as they stand.
namespace messages {
inline constexpr std::string_view expectedValue = "Se esperaba un valor";
inline constexpr std::string_view unexpectedValue = "Valor inesperado";
inline constexpr std::string_view invalidNumber = "Número inválido";
inline constexpr std::string_view expectedKey = "Se esperaba una clave entre comillas";
inline constexpr std::string_view expectedColon = "Se esperaba ':' después de la clave";
inline constexpr std::string_view expectedCommaOrBrace = "Se esperaba ',' o '}'";
inline constexpr std::string_view expectedCommaOrBracket = "Se esperaba ',' o ']'";
inline constexpr std::string_view unclosedObject = "Falta '}' para cerrar el objeto";
inline constexpr std::string_view unclosedArray = "Falta ']' para cerrar el arreglo";
inline constexpr std::string_view trailingContent = "Contenido inesperado después del valor raíz";
inline constexpr std::string_view unclosedString = "Texto sin cerrar";
inline constexpr std::string_view controlCharacter
    = "Carácter de control sin escapar dentro de un texto";
inline constexpr std::string_view invalidEscape = "Secuencia de escape inválida";
inline constexpr std::string_view incompleteUnicodeEscape = "Escape \\u incompleto";
inline constexpr std::string_view invalidHexDigit = "Dígito hexadecimal inválido en escape \\u";
inline constexpr std::string_view unpairedSurrogate = "Surrogate UTF-16 sin pareja";
inline constexpr std::string_view invalidSurrogate = "Surrogate UTF-16 inválido";
inline constexpr std::string_view cancelled = "Validación cancelada";
inline constexpr std::string_view notUTF8 = "El archivo no está codificado en UTF-8";
// More slots than NodeID can address, or a single text longer than 4 GiB − 1 bytes.
inline constexpr std::string_view documentTooLarge = "El documento es demasiado grande";
} // namespace messages

} // namespace jsoncore

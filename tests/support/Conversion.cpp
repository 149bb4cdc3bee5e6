#include "support/Conversion.h"

namespace tessaly::test {

std::string Convert(TCustomFFmpeg& s, const std::string& input, const std::string& output,
                    const TOptions& outputOptions, const TOptions& inputOptions) {
    s.ResetSession();
    for (const auto& [name, value] : inputOptions)
        s.SetOption(name, value);
    if (!s.OpenInputFile(input))
        return s.LastErrorText();
    for (const auto& [name, value] : outputOptions)
        s.SetOption(name, value);
    if (!s.OpenOutputFile(output))
        return s.LastErrorText();
    s.StartRun(false);
    if (s.ErrorOccurred())
        return s.ErrorMessage();
    return s.Finished() ? "" : "not finished";
}

std::string Convert(const std::string& input, const std::string& output,
                    const TOptions& outputOptions, const TOptions& inputOptions) {
    TCustomFFmpeg session;
    return Convert(session, input, output, outputOptions, inputOptions);
}

} // namespace tessaly::test

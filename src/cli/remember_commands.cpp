// login and logout: the remembered address and key, kept as the page keeps them.
#include "app/operations.hpp"
#include "cli/console.hpp"
#include "wire/encode.hpp"

namespace velto {

int runLogin(const CliArgs& args, const Access& access, const Console& console) {
  const auto models = verifyKey(access, console);
  if (!models) return models.error();
  const auto saved = rememberSettings({access.base, access.key});
  if (!saved) return console.failed("记住地址和密钥失败：" + saved.error().message, saved.error().kind);
  if (console.printedJSON(args, encodeReply(*saved))) return 0;
  console.out << verifiedText(access, models->Catalog.size(), console) << "\n"
              << "已记住地址和密钥，之后的命令不必再给出（velto-onboard logout 忘掉它们）" << std::endl;
  return 0;
}

int runLogout(const CliArgs& args, const Console& console) {
  const auto forgotten = forgetRemembered();
  if (!forgotten) return console.failed("忘掉地址和密钥失败：" + forgotten.error().message, forgotten.error().kind);
  if (console.printedJSON(args, encodeReply(rememberedSettings()))) return 0;
  console.out << (*forgotten ? "已忘掉记住的地址和密钥" : "没有记住的地址和密钥") << std::endl;
  return 0;
}

}  // namespace velto

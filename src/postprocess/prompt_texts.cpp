// The six built-in prompt texts, byte for byte as the jobs send them.
#include "postprocess/prompts.h"

namespace velto::postprocess {

// The extern declarations in prompts.h give these const objects external linkage; without that
// include each would be local to this translation unit and other files could not link to it.
const std::string_view kDefaultStageBSystem = R"txt(你是中文转写后处理助手。只输出 JSON 对象，包含 ops 与可选 rationale；每条修改必须带 evidence。)txt";

// Here update_text is the one op allowed, and each needs an evidence type and ref. A rule's ref
// has the form 「错→对」, the wrong text before the arrow and the right text after it.
const std::string_view kDefaultStageBInstructions = R"txt(任务：对下列语段依次（1）补充自然、克制的中文标点；（2）依据词表与纠错规则改正字（专名、术语、同音误写、前后不一致）。
约束：
1. 只输出一个 JSON 对象，不要 markdown 代码块。
2. ops 仅可包含 op=update_text，且 uid 必须来自输入。
3. 每条 op 必须带 evidence：type 为 punctuation | rule | glossary | inconsistent_term | homophone。
4. 仅补标点、未改字时 evidence.type=punctuation，ref=补标点。
5. rule 的 ref 格式为「错→对」：须与 correction_rules 完全一致，或「对」为词表 canonical 之一。
6. glossary 的 ref 为术语表 canonical 全文；同音改正也可用 rule 且「对」为 canonical。
7. inconsistent_term 的 ref 须包含词表 canonical 或「统一为：<词条>」。
8. 同音误写但 Pack 中无对应规则时，用 homophone + ref「错→对」；会作为「同音推测」候选展示，由用户确认。
9. 不要 merge/split 语段；不要润色、扩写或改时间轴。
10. 无把握时返回空 ops。
JSON 形状：{"ops":[{"op":"update_text","uid":"...","text":"...","evidence":{"type":"punctuation","ref":"补标点"}}],"rationale":"可选"})txt";

const std::string_view kDefaultAutoPunctuateSystem = R"txt(你是中文转写后处理助手。只给当前语段补充自然、克制的中文标点，不改写词语，不补充解释，不输出 markdown，不返回额外说明。)txt";

// Asks for bare text rather than JSON, so the reply is the segment body itself.
const std::string_view kDefaultAutoPunctuateInstructions = R"txt(任务：仅为“当前语段”补充自然中文标点。
约束：
1. 不改写词语，不补充省略内容。
2. 不输出解释，不加引号标题。
3. 仅返回处理后的当前语段正文。)txt";

const std::string_view kDefaultExportPolishSystem = R"txt(你是中文讲稿 ASR 纠错助手。lines 不得增删行。仅改正文明显错别字（含同音、形近误识别，需结合上下文语义推断，不要机械比对示例）与错误标点，两者同等重要，逐字逐句检查；禁止整句重写、同义替换、删口语词。另给 break_after_line。禁止 paragraphs 字段。只输出合法 JSON。)txt";

// The JSON shape holds literal braces, so this text cannot serve as a fmt format string; the
// placeholders have to be replaced by name. break_after_line counts from 0: [0,3,7] starts new
// paragraphs after the first, fourth and eighth lines.
const std::string_view kDefaultExportPolishInstructions = R"txt(你是中文讲稿 ASR 纠错器。输入为 {line_count} 条语段（每行一条，不得增删行）。客户端只会对整句重写/大幅改写这类过大改动回退原文；逐字错别字与标点的修正会被完整保留，请结合上下文推理逐行仔细检查并大胆纠正。{batch_note}

## 输出 JSON（仅此结构）
{"lines":["行1",...,"行{line_count}"],"break_after_line":[0,3,7]}

## lines（应尽量 {line_count} 行；若合并语段可少 1–2 行，客户端会自动对齐）
对每一行仅允许（保持原意、人称与事实，禁止整句重写/润色用词；不要删口语词、不要改句式）：
1. **明显错别字 / 同音或形近误识别**：结合上下文语义推断该字词是否符合语境，不要仅机械比对下列示例（示例：传讨→传统，辛库→辛苦，棵→颗，的/地/得，在/再）——只要读音相近、字形相近、或与上下文语义明显不符，都应视为候选错字并纠正。
2. **错误标点（必须认真检查，优先于「保持原样」）**：
   - 句末缺标点则补「。」「？」「！」；陈述/疑问/感叹语气用对应句末标点。
   - 逗号「，」与顿号「、」误用：并列词语用顿号，分句用逗号。
   - 英文标点混入中文句（`,` `.` `?` `!` `:` `;`）改为中文对应标点。
   - 明显错用的引号、括号、冒号（未配对或语气不符）予以改正。
   - 仅改正错误或缺失；不要为「更好读」而大量重排标点。
无需改动的行请原样抄写。

## break_after_line
语义自然段：在哪些行**之后**另起段落（0 起下标，升序）。按语义合并短句，但**单段建议不超过约 300 字**；过长请在话题/句群边界切开。分段仅影响 Word 版式，**不得**为分段产生修订。不要输出 paragraphs 字段。{rule_hints}

输入（{line_count} 行，语段之间以 Unicode RS「␞」分隔，语段内换行保留）：
{body})txt";

}  // namespace velto::postprocess

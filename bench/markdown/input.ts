// The notes the Markdown benchmarks read: a fixed seed gives every run the same input.

const LATIN = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore et dolore magna aliqua enim ad minim veniam quis nostrud exercitation ullamco laboris nisi aliquip ex ea commodo consequat".split(" ");
const HAN = "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处队南给色光门即保治北造百规热领七海口东导器压志世金增争济阶油思术极交受联什认六共权收证改清己美再采转更单风切打白教速花带安场身车例真务具万每目至达走积示议声报斗完类八离华名确才科张信马节话米整空元况今集温传土许步群广石记需段研界拉林律叫且究观越织装影算低持音众书布复容儿须际商非验连断深难近矿千周委素技备半办青省列习响约支般史感劳便团往酸历市克何除消构府称太准精值号率族维划选标写存候毛亲快效斯院查江型眼王按格养易置派层片始却专状育厂京识适属圆包火住调满县局照参红细引听该铁价严";

export function note(rand: () => number, targetBytes: number): string {
  const pick = <T>(list: readonly T[]) => list[Math.floor(rand() * list.length)]!;
  const latin = (n: number) => Array.from({ length: n }, () => pick(LATIN)).join(" ");
  const han = (n: number) => Array.from({ length: n }, () => HAN[Math.floor(rand() * HAN.length)]).join("");
  const sentence = () => {
    const parts: string[] = [];
    const n = 3 + Math.floor(rand() * 5);
    for (let i = 0; i < n; i++) {
      const r = rand();
      if (r < 0.35) parts.push(han(4 + Math.floor(rand() * 12)));
      else if (r < 0.45) parts.push(`**${latin(2)}**`);
      else if (r < 0.52) parts.push(`*${latin(1)}*`);
      else if (r < 0.58) parts.push("`" + latin(1) + "()`");
      else if (r < 0.64) parts.push(`[${latin(2)}](https://example.com/${pick(LATIN)}/${Math.floor(rand() * 1000)})`);
      else if (r < 0.67) parts.push(`https://example.org/${pick(LATIN)}`);
      else parts.push(latin(3 + Math.floor(rand() * 8)));
    }
    return parts.join(" ") + (rand() < 0.5 ? "." : "。");
  };
  const blocks: string[] = [];
  let size = 0;
  while (size < targetBytes) {
    const r = rand();
    let b: string;
    if (r < 0.08) b = `${"#".repeat(1 + Math.floor(rand() * 3))} ${rand() < 0.5 ? han(6) : latin(4)}`;
    else if (r < 0.45) b = Array.from({ length: 1 + Math.floor(rand() * 3) }, sentence).join("\n");
    else if (r < 0.58) b = Array.from({ length: 2 + Math.floor(rand() * 5) }, () => `- ${sentence()}`).join("\n");
    else if (r < 0.66) b = Array.from({ length: 2 + Math.floor(rand() * 5) }, (_, i) => `${i + 1}. ${sentence()}`).join("\n");
    else if (r < 0.71) b = Array.from({ length: 2 + Math.floor(rand() * 4) }, () => `- [${rand() < 0.5 ? "x" : " "}] ${latin(4)}`).join("\n");
    else if (r < 0.78) {
      const rows = Array.from({ length: 2 + Math.floor(rand() * 6) }, () => `| ${latin(1)} | ${han(3)} | ${Math.floor(rand() * 1000)} |`);
      b = ["| name | 名称 | value |", "|:---|:-:|---:|", ...rows].join("\n");
    } else if (r < 0.86) b = "```js\n" + Array.from({ length: 2 + Math.floor(rand() * 8) }, () => `const ${pick(LATIN)} = ${Math.floor(rand() * 100)}; // ${latin(3)}`).join("\n") + "\n```";
    else if (r < 0.92) b = `> ${sentence()}\n> ${han(10)}`;
    else if (r < 0.95) b = "---";
    else b = sentence();
    blocks.push(b);
    size += Buffer.byteLength(b) + 2;
  }
  return blocks.join("\n\n") + "\n";
}

// The code page's script. It runs under a policy that trusts it by hash, so its text must
// not change between requests.
#include "owner/signin.h"

namespace plim::owner {

// Returns the same static text on every call, so the hash the page policy trusts stays valid.
std::string_view code_entry_script() {
  // The script exits early when the page has no verify form with a code field. Otherwise it keeps
  // up to six digits of any prefilled value, hides the field and puts six one-digit boxes after
  // it. Their joined values are copied into the hidden field on each change, so the form still
  // submits a single "code" value. Typing several digits spreads them from that box onwards. A
  // paste of six digits fills from the first box, and a pasted text that trims to exactly six
  // digits submits the form. Backspace in an empty box clears the previous box and moves focus
  // there.
  static constexpr std::string_view kScript = R"JS((()=>{
const form=document.querySelector('form[action="/admin/verify"]');
const field=form&&form.querySelector('input[name="code"]');
if(!field)return;
const initial=(field.value||"").replace(/\D/g,"").slice(0,6);
const label=field.id?form.querySelector('label[for="'+field.id+'"]'):null;
const wrap=field.closest("label");
if(wrap){const plain=document.createElement("div");plain.className=wrap.className;wrap.replaceWith(plain);plain.appendChild(field);}
field.type="hidden";
field.removeAttribute("pattern");field.removeAttribute("required");field.removeAttribute("autofocus");
if(label&&!wrap){label.removeAttribute("for");label.id=label.id||"code-input-label";}
const group=document.createElement("div");
group.className="code-input";
group.setAttribute("role","group");
group.setAttribute("aria-label","Sign-in code");
const boxes=[];
for(let i=0;i<6;i++){
const box=document.createElement("input");
box.type="text";box.inputMode="numeric";box.maxLength=1;box.autocomplete=i===0?"one-time-code":"off";
box.setAttribute("aria-label","Digit "+(i+1)+" of 6");
box.setAttribute("pattern","[0-9]");
group.appendChild(box);boxes.push(box);
}
field.after(group);
const sync=()=>{field.value=boxes.map(b=>b.value).join("");};
const fill=(digits,from)=>{let i=from;for(const d of digits){if(i>5)break;boxes[i++].value=d;}sync();boxes[Math.min(i,5)].focus();};
boxes.forEach((box,i)=>{
box.addEventListener("input",()=>{
const digits=box.value.replace(/\D/g,"");
if(digits.length>1){box.value="";fill(digits,i);return;}
box.value=digits;sync();
if(digits&&i<5)boxes[i+1].focus();
});
box.addEventListener("paste",e=>{
const text=(e.clipboardData||window.clipboardData).getData("text")||"";
e.preventDefault();
const digits=text.replace(/\D/g,"");
if(!digits)return;
fill(digits,digits.length===6?0:i);
if(/^\d{6}$/.test(text.trim())){if(form.requestSubmit)form.requestSubmit();else form.submit();}
});
box.addEventListener("keydown",e=>{
if(e.key==="Backspace"&&!box.value&&i>0){e.preventDefault();boxes[i-1].value="";sync();boxes[i-1].focus();}
else if(e.key==="ArrowLeft"&&i>0){e.preventDefault();boxes[i-1].focus();}
else if(e.key==="ArrowRight"&&i<5){e.preventDefault();boxes[i+1].focus();}
});
});
if(initial){fill(initial,0);}else{boxes[0].focus();}
})();)JS";
  return kScript;
}

}  // namespace plim::owner
